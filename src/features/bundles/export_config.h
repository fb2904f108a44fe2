// The lab package export: this computer's private environments and custom templates, never its task rows, in one
// .oqs file for a lab's web server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/fwd.h"
#include "platform/desktop.h"

namespace orbiquill::synchronize {

inline constexpr const char* kExportConfigModule = "orbiquill_lib::services::synchronize::export_config";
inline constexpr std::string_view kLabFileName = "orbiquill_lab_sync.oqs";

struct ExportLabConfigPayload {
    std::optional<std::string> output_path;
    std::optional<bool> save_to_downloads;  // none counts as true
    std::optional<std::string> language;
};
void describe(json::RecordSchema<ExportLabConfigPayload>& schema);

struct ExportLabConfigResult {
    std::string output_path;
    std::string suggested_filename;
    std::uint32_t environment_count = 0;
    std::uint32_t template_count = 0;
    std::vector<std::string> warnings;
};
void describe(json::RecordSchema<ExportLabConfigResult>& schema);

[[nodiscard]] Result<ExportLabConfigResult> export_lab_config(db::Connection& connection,
                                                              const ExportLabConfigPayload& payload,
                                                              platform::Opener& opener);

}  // namespace orbiquill::synchronize
