// The commands of machine-change packages. They run on the runtime, so that a long export or preview never holds up
// the window.
#pragma once

#include "app.h"
#include "db/state.h"
#include "features/bundles/apply_devices.h"
#include "features/bundles/export_devices.h"
#include "features/bundles/import_devices.h"

namespace orbiquill::changing {

// Holds the database for the whole export.
[[nodiscard]] Result<ExportDevicesResult> export_devices_cmd(App& app, db::DbState& db,
                                                             const ExportDevicesPayload& payload);
[[nodiscard]] Result<ParseDevicesOqnResult> parse_devices_oqn_cmd(const ParseDevicesOqnPayload& payload);
[[nodiscard]] Result<ImportDevicesResult> import_devices_cmd(App& app, executor::CliTaskRegistry& registry,
                                                             const ImportDevicesPayload& payload);

}  // namespace orbiquill::changing
