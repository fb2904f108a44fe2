// Bringing a machine-change package over: the package is checked as its preview checks it, then the Earth Engine task
// rows and the custom templates that this computer lacks are stored, and one background import is started per
// environment that the volume lacks. A task row that this computer holds already keeps its local copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "error/app_error.h"
#include "executor/manager.h"
#include "json/fwd.h"

namespace orbiquill::changing {

inline constexpr const char* kApplyDevicesModule = "orbiquill_lib::services::changing::apply_devices";

struct ImportDevicesPayload {
    std::optional<std::string> oqn_text;
    std::optional<std::string> volume_name;  // blank: the first internal volume
    std::optional<std::string> language;
};
void describe(json::RecordSchema<ImportDevicesPayload>& schema);

struct ImportDevicesResult {
    std::uint32_t templates_imported = 0;
    std::uint32_t templates_skipped = 0;
    std::uint32_t environments_started = 0;
    std::uint32_t environments_skipped = 0;
    std::vector<std::string> environment_task_ids;
    std::vector<std::string> warnings;
};
void describe(json::RecordSchema<ImportDevicesResult>& schema);

// Answers once the imports are started, without waiting for them; a package that fails its checks changes nothing.
[[nodiscard]] Result<ImportDevicesResult> import_devices(App& app, executor::CliTaskRegistry& registry,
                                                         const ImportDevicesPayload& payload);

}  // namespace orbiquill::changing
