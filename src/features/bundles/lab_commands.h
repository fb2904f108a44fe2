// The commands of lab packages.
#pragma once

#include "app.h"
#include "features/bundles/export_config.h"
#include "features/bundles/fetch_config.h"
#include "features/bundles/import_config.h"

namespace orbiquill::synchronize {

// Holds the database for the whole export; Database "数据库未就绪" without one.
[[nodiscard]] Result<ExportLabConfigResult> export_lab_config_cmd(App& app, const ExportLabConfigPayload& payload);
[[nodiscard]] Result<FetchLabConfigResult> fetch_lab_config_cmd(const FetchLabConfigPayload& payload);

[[nodiscard]] Result<SyncLabConfigResult> sync_lab_config_cmd(App& app, executor::CliTaskRegistry& registry,
                                                              const SyncLabConfigPayload& payload);

}  // namespace orbiquill::synchronize
