// The commands of the conda services.
#pragma once

#include "app.h"
#include "config/state.h"
#include "db/state.h"
#include "features/discovery/conda_scan_revalidate.h"
#include "features/discovery/detect_activated_conda.h"
#include "features/discovery/detect_conda.h"
#include "features/discovery/detect_hardware.h"
#include "features/environments/export_env.h"
#include "features/environments/import_env.h"
#include "features/packages/package_search.h"
#include "features/templates/conda_template.h"
#include "features/templates/export_conda_template.h"
#include "features/templates/import_conda_template.h"
#include "features/templates/template_editing.h"

namespace orbiquill::conda {

// Also forgets the cached scans of the volumes that are gone.
[[nodiscard]] Result<DiskScanResult> scan_disks_cmd(db::DbState& db);

// Scans the volume in full and replaces its cache, unless a newer scan or check has started meanwhile.
[[nodiscard]] Result<CondaScanResult> scan_conda_environments_cmd(const ScanCondaArgs& args, db::DbState& db);

// Each on a connection of its own, so that a long check does not hold the shared one.
[[nodiscard]] Result<CondaCacheLoad> load_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db);
[[nodiscard]] Result<CondaCacheRefresh> revalidate_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db);

[[nodiscard]] Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                                      config::GlobalConfigState& config);

// The request is checked before the export's work starts.
[[nodiscard]] Result<ExportEnvResult> export_conda_environment_cmd(App& app, const ExportEnvPayload& payload);

[[nodiscard]] Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload);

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
[[nodiscard]] Result<SearchGeoPackagesResult> search_geo_packages_cmd(const SearchGeoPackagesPayload& payload);

}  // namespace orbiquill::conda
