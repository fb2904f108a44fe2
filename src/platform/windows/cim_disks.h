// The drives that the CIM query of drives, partitions and logical disks lists. They serve the Windows build; only
// tests call them here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace orbiquill::platform::windows {

struct CimDisk {
    std::string drive_letter;  // such as "C:"
    bool external = false;     // on a USB or IEEE 1394 bus

    bool operator==(const CimDisk&) const = default;
};

// The query's JSON output, already decoded: the first entry of each drive letter, in letter order.
[[nodiscard]] Result<std::vector<CimDisk>> parse_cim_disk_output(std::string_view output);

// "c:", " C:\ " and "d:/" give C: and D:; anything but one ASCII letter gives nothing.
std::optional<std::string> normalize_drive_letter(std::string_view text);

}  // namespace orbiquill::platform::windows
