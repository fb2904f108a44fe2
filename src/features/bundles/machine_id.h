// This computer's machine identifier: "m_" and the lower-case hex SHA-256 of "orbiquill:" followed by the system's
// machine id. The system's id itself never leaves this module. Nothing is cached.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "error/app_error.h"

namespace orbiquill::changing {

// The first of the files whose first line, trimmed, is not empty. A missing file is passed over; Config
// "machine-id read failed: {}" when one could not be read and none gave an id, else "machine-id not found".
[[nodiscard]] Result<std::string> read_machine_id(std::span<const std::filesystem::path> candidates);

// From /etc/machine-id, else /var/lib/dbus/machine-id (in test builds ORBIQUILL_MACHINE_ID_FILE instead).
[[nodiscard]] Result<std::string> compute_machine_id();

}  // namespace orbiquill::changing
