// The commands of research templates.
#pragma once

#include "app.h"
#include "commands/registry.h"
#include "db/state.h"
#include "features/templates/conda_template.h"
#include "features/templates/export_conda_template.h"
#include "features/templates/import_conda_template.h"
#include "features/templates/template_editing.h"

namespace orbiquill::conda {

// Moves the templates of an earlier version's file into the database first; that step's failure is not reported.
[[nodiscard]] Result<ListCondaTemplatesResult> list_conda_templates_cmd(App& app, db::DbState& db,
                                                                        const ListCondaTemplatesPayload& payload);
[[nodiscard]] Result<CondaTemplateSummary> create_conda_template_cmd(db::DbState& db,
                                                                     const CreateCondaTemplatePayload& payload);
[[nodiscard]] Result<CondaTemplateSummary> update_conda_template_cmd(db::DbState& db,
                                                                     const UpdateCondaTemplatePayload& payload);
// True, its only successful answer.
[[nodiscard]] Result<bool> delete_conda_template_cmd(db::DbState& db, const DeleteCondaTemplatePayload& payload);
// Writes and reveals while holding the database.
[[nodiscard]] Result<ExportCondaTemplateResult> export_conda_template_cmd(App& app, db::DbState& db,
                                                                          const ExportCondaTemplatePayload& payload);
[[nodiscard]] Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload);
[[nodiscard]] Result<ImportOqtResult> import_conda_template_cmd(db::DbState& db, const ImportOqtPayload& payload);

}  // namespace orbiquill::conda

namespace orbiquill::features::templates {

// Research templates: the presets and the custom ones, and .oqt files.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::templates
