// The commands of private environments: the export and the preview of environment files here, the others beside their
// tasks.
#pragma once

#include "app.h"
#include "commands/registry.h"
#include "features/environments/export_env.h"
#include "features/environments/import_env.h"

namespace orbiquill::conda {

// The request is checked before the export's work starts.
[[nodiscard]] Result<ExportEnvResult> export_conda_environment_cmd(App& app, const ExportEnvPayload& payload);
[[nodiscard]] Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload);

}  // namespace orbiquill::conda

namespace orbiquill::features::environments {

// Private environments: activate, create, edit, delete, export and import.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::environments
