// The commands of the conda services.
#pragma once

#include "config/state.h"
#include "db/state.h"
#include "services/dashboard/conda/detect_activated_conda.h"
#include "services/dashboard/conda/detect_hardware.h"
#include "services/dashboard/conda/import_conda_template.h"
#include "services/dashboard/conda/import_env.h"

namespace orbiquill::conda {

// Also forgets the cached scans of the volumes that are gone.
[[nodiscard]] Result<DiskScanResult> scan_disks_cmd(db::DbState& db);

[[nodiscard]] Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                                      config::GlobalConfigState& config);

[[nodiscard]] Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload);

[[nodiscard]] Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload);

}  // namespace orbiquill::conda
