// The commands of machine-change packages. Both run on the runtime, so that a long export or preview never holds up
// the window.
#pragma once

#include "services/changing/import_devices.h"

namespace orbiquill::changing {

[[nodiscard]] Result<ParseDevicesOqnResult> parse_devices_oqn_cmd(const ParseDevicesOqnPayload& payload);

}  // namespace orbiquill::changing
