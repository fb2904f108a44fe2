// The disk volumes of this computer, read afresh from the mount table at every call.
//
// A volume is one file system on a block device, named by its first mount path. The volume that holds the data root
// is always listed, whatever its file system; others are listed when their file system is one a user keeps files on
// and the user can write their mount path. A file system mounted at several places (bind mounts) is one volume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "util/files.h"

namespace orbiquill::platform {

struct MountedVolume {
    std::vector<fs::path> mount_paths;  // in mount-table order; the first names the volume
    std::string device_id;              // the block device, such as vda, nvme0n1p2 or a device-mapper name
    std::string interface_type;         // "USB", "1394" or empty, from the device's place in the device tree
    std::uint64_t device = 0;           // the st_dev of the files on it
    bool holds_data_root = false;

    const fs::path& name() const { return mount_paths.front(); }
};

// In mount-table order. The error is the reason the mount table could not be read.
[[nodiscard]] tl::expected<std::vector<MountedVolume>, std::string> list_mounted_volumes(const fs::path& data_root);

// The volume whose mount path is the longest component-wise prefix of the absolute `path`, taken as it stands.
std::optional<std::size_t> volume_holding(const fs::path& path, std::span<const MountedVolume> volumes);

// Whether `path` is `root` or lies below it, compared component by component.
bool path_within(const fs::path& root, const fs::path& path);

// Whether the interface type names USB or IEEE 1394, or the Plug and Play device id USB storage, in any letter case.
bool is_external_drive(std::string_view interface_type, std::string_view pnp_device_id);

// The st_dev of the file, following links; empty when it cannot be examined.
std::optional<std::uint64_t> device_number(const fs::path& path);

// One line of the mount table, its escapes decoded.
struct MountEntry {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;  // the folder of the file system that is mounted
    fs::path mount_path;
    std::string fs_type;
    std::string source;
};

// Lines that do not have the mount table's form are skipped.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// Replaces each \ooo (three octal digits) by its byte.
std::string decode_mount_escapes(std::string_view text);

}  // namespace orbiquill::platform
