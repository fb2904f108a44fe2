// The disk volumes: which there are, whether each sits on an internal or an external drive, and where a named volume
// is mounted. Volumes are named by their first mount path and are never kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kHardwareLogTarget = "detect_hardware";

enum class DiskKind { Internal, External };

struct DiskInfo {
    std::string name;
    DiskKind kind = DiskKind::Internal;
    std::string device_id;

    bool operator==(const DiskInfo&) const = default;
};

struct DiskScanResult {
    std::uint32_t total = 0;
    std::vector<DiskInfo> disks;  // by name, in byte order

    bool operator==(const DiskScanResult&) const = default;
};

void describe(json::EnumSchema<DiskKind>& schema);
void describe(json::RecordSchema<DiskInfo>& schema);
void describe(json::RecordSchema<DiskScanResult>& schema);

// "Internal" or "External".
std::string_view disk_kind_text(DiskKind kind);

// Reads the mount table afresh.
[[nodiscard]] Result<DiskScanResult> scan_disks();

// The mount paths of the volume, found by its name or else by its device, that can be examined now.
[[nodiscard]] Result<std::vector<fs::path>> disk_mount_paths(const DiskInfo& disk);

// The name of the volume that holds the absolute `path` (canonicalised where it exists), if any.
[[nodiscard]] Result<std::optional<std::string>> volume_name_of_path(const fs::path& path);

// USB or IEEE 1394 make a volume external.
DiskKind classify_disk_kind(std::string_view interface_type, std::string_view pnp_device_id);

// Sorts the volumes, counts them and logs the scan.
[[nodiscard]] Result<DiskScanResult> finish_disk_scan(std::vector<DiskInfo> disks);

}  // namespace orbiquill::conda
