// The commands of discovery: volumes, the scan of a volume and its cache, the active environment.
#pragma once

#include "app.h"
#include "commands/registry.h"
#include "config/state.h"
#include "db/state.h"
#include "features/discovery/conda_scan_revalidate.h"
#include "features/discovery/detect_activated_conda.h"
#include "features/discovery/detect_conda.h"
#include "features/discovery/detect_hardware.h"

namespace orbiquill::conda {

// Also forgets the cached scans of the volumes that are gone.
[[nodiscard]] Result<DiskScanResult> scan_disks_cmd(db::DbState& db);

// Scans the volume in full and replaces its cache, unless a newer scan or check has started meanwhile.
[[nodiscard]] Result<CondaScanResult> scan_conda_environments_cmd(const ScanCondaArgs& args, db::DbState& db);

// Each on a connection of its own, so that a long check does not hold the shared one.
[[nodiscard]] Result<CondaCacheLoad> load_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db);
[[nodiscard]] Result<CondaCacheRefresh> revalidate_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db);

// What the table runs for those three: the same answers, as the text that the streaming writer makes of them.
[[nodiscard]] Result<json::Written<CondaScanResult>> scan_conda_environments_answer(const ScanCondaArgs& args,
                                                                                    db::DbState& db);
[[nodiscard]] Result<json::Written<CondaCacheLoad>> load_conda_env_cache_answer(const ScanCondaArgs& args,
                                                                                db::DbState& db);
[[nodiscard]] Result<json::Written<CondaCacheRefresh>> revalidate_conda_env_cache_answer(const ScanCondaArgs& args,
                                                                                         db::DbState& db);

[[nodiscard]] Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                                      config::GlobalConfigState& config);

}  // namespace orbiquill::conda

namespace orbiquill::features::discovery {

// Volumes, GPUs, the installations and environments on a volume with their cache, and the active environment.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::discovery
