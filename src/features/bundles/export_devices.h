// The machine-change export: this computer's private environments, custom templates and every Earth Engine task row
// in one .oqn file, named after the machine identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "db/state.h"
#include "error/app_error.h"
#include "json/fwd.h"
#include "platform/desktop.h"

namespace orbiquill::changing {

inline constexpr const char* kExportDevicesModule = "orbiquill_lib::services::changing::export_devices";

struct ExportDevicesPayload {
    std::optional<std::string> output_path;  // wins over save_to_downloads
    std::optional<bool> save_to_downloads;   // none counts as true
    std::optional<std::string> language;
};
void describe(json::RecordSchema<ExportDevicesPayload>& schema);

struct ExportDevicesResult {
    std::string output_path;
    std::string suggested_filename;
    std::uint32_t environment_count = 0;
    std::uint32_t template_count = 0;
    std::uint32_t gee_task_count = 0;
    std::vector<std::string> warnings;
};
void describe(json::RecordSchema<ExportDevicesResult>& schema);

// ASCII letters, ASCII digits and '-' stay; anything else becomes '_'.
char sanitize_file_name_char(char c);

// "orbiquill-migrate-<first 24 characters of the id, sanitised>-<seconds>.oqn", or without the id when there is none.
std::string migration_file_name(const std::optional<std::string>& machine_id, const std::string& seconds);

[[nodiscard]] Result<ExportDevicesResult> export_devices(db::Connection& connection,
                                                         const ExportDevicesPayload& payload, platform::Opener& opener);

// Holds the connection for the whole export.
[[nodiscard]] Result<ExportDevicesResult> export_devices_in_db(db::DbState& db, const ExportDevicesPayload& payload,
                                                               platform::Opener& opener);

}  // namespace orbiquill::changing
