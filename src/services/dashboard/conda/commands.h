// The commands of the conda services.
#pragma once

#include "services/dashboard/conda/import_conda_template.h"
#include "services/dashboard/conda/import_env.h"

namespace orbiquill::conda {

[[nodiscard]] Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload);

[[nodiscard]] Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload);

}  // namespace orbiquill::conda
