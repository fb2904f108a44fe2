/*
 * Turns the mount table into volumes. list_mounted_volumes parses the text, drops hidden mounts,
 * picks the mount that holds the data root, then merges entries that share a device number and
 * mounted folder; sysfs supplies the name and bus of each new volume. Hidden mounts have to go
 * before the data root's mount is picked, or a covered one could win. Nothing is kept between
 * calls, and volume_holding works on whatever list its caller passes.
 */
#include "platform/volumes.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "overrides.h"
#include "util/text.h"

namespace orbiquill::platform {
namespace {

constexpr std::array<std::string_view, 13> kVolumeFileSystems{
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "jfs"};

// Below these only the system keeps files; /run/media is where desktops mount removable media.
constexpr std::array<std::string_view, 7> kSystemFolders{"/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/snap"};

bool is_system_folder(const fs::path& mount_path) {
    // Has to precede the list, whose "/run" would also match /run/media/user/stick.
    if (path_within("/run/media", mount_path)) return false;
    return std::ranges::any_of(kSystemFolders,
                               [&](std::string_view folder) { return path_within(folder, mount_path); });
}

// A mount of a mere subfolder, with a root such as "/home", does not count. access also fails on a
// file system mounted read-only, so those are left out too.
bool may_be_volume(const MountEntry& entry) {
    return entry.root == "/" && entry.source.starts_with("/dev/") &&
           std::ranges::find(kVolumeFileSystems, entry.fs_type) != kVolumeFileSystems.end() &&
           !is_system_folder(entry.mount_path) && access(entry.mount_path.c_str(), W_OK) == 0;
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars reads "8x" as 8 and merely stops at the x, while empty
    // text or a value above 4294967295 sets the error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The fields are views into `line`, so its text must outlive them. Dropping empty fields makes a
// run of spaces count as one separator.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (const auto field : text::split(line, ' ')) {
        if (!field.empty()) fields.push_back(field);
    }
    return fields;
}

std::string first_line(const fs::path& file) {
    return std::string(text::trim(read_file(file, 4096).value_or("")));
}

// Whether a component of the device's path is a USB bus ("usb2") or a FireWire node ("fw0", "fw1.0").
std::string bus_of_device_path(const fs::path& device_path) {
    for (const auto& component : device_path) {
        const std::string name = component.string();
        // The size test guards the index: "usb" has no character at 3, so it is no match, while
        // "usb2" is.
        const auto digit_after = [&](std::size_t at) { return name.size() > at && text::is_ascii_digit(name[at]); };
        if (name.starts_with("usb") && digit_after(3)) return "USB";
        if ((name.starts_with("fw") && digit_after(2)) || name.starts_with("firewire")) return "1394";
    }
    return {};
}

// The device's interface, following the devices below a device-mapper or RAID device.
std::string interface_of(const fs::path& device_dir, int depth = 0) {
    std::error_code error;
    // The entry under dev/block is a link; only its target spells out the chain of parent devices
    // in which a bus component can appear.
    const fs::path resolved = fs::canonical(device_dir, error);
    if (error) return {};
    if (auto bus = bus_of_device_path(resolved); !bus.empty()) return bus;
    // Bounds the recursion: the device at depth 8 still has its own path checked, but the devices
    // below it are not visited.
    if (depth >= 8) return {};
    // A device-mapper path is virtual and names no bus, so the devices it is built on are tried in
    // turn. The first one with a bus decides for the whole device.
    for (const auto& slave : list_directory(resolved / "slaves").value_or(std::vector<fs::path>{})) {
        if (auto bus = interface_of(slave, depth + 1); !bus.empty()) return bus;
    }
    return {};
}

struct DeviceFacts {
    std::string device_id;
    std::string interface_type;
};

DeviceFacts device_facts(const MountEntry& entry) {
    const fs::path sysfs_root = overrides::kSysfsRoot.resolve();
    const fs::path device_dir = sysfs_root / "dev" / "block" / fmt::format("{}:{}", entry.major, entry.minor);
    DeviceFacts facts;
    std::error_code error;
    const fs::path resolved = fs::canonical(device_dir, error);
    if (!error) {
        // Only device-mapper devices have dm/name. For others the read yields an empty string and
        // the kernel name, such as sda1, is used.
        facts.device_id = first_line(resolved / "dm" / "name");
        if (facts.device_id.empty()) facts.device_id = resolved.filename().string();
        facts.interface_type = interface_of(device_dir);
    } else if (const auto device = text::strip_prefix(entry.source, "/dev/")) {
        // Without a sysfs entry the name comes from the mount source: "/dev/mapper/data" gives
        // "data". The interface stays empty.
        facts.device_id = fs::path(*device).filename().string();
    } else {
        facts.device_id = entry.source;
    }
    return facts;
}

// Later mounts on one path hide the earlier ones.
std::vector<MountEntry> visible_entries(std::vector<MountEntry> entries) {
    std::vector<MountEntry> visible;
    for (auto& entry : entries) {
        // Must run before the move below, which empties the mount path it compares. Only equal
        // paths are dropped, so a mount at /mnt leaves an earlier one at /mnt/usb in the list.
        std::erase_if(visible, [&](const MountEntry& earlier) { return earlier.mount_path == entry.mount_path; });
        visible.push_back(std::move(entry));
    }
    return visible;
}

fs::path absolute_data_root(const fs::path& data_root) {
    std::error_code error;
    // Links have to be resolved for a component-wise comparison with mount paths. weakly_canonical
    // accepts a missing tail, so a data root that is yet to be created works.
    fs::path absolute = fs::weakly_canonical(fs::absolute(data_root, error), error);
    return error ? data_root.lexically_normal() : absolute;
}

}  // namespace

std::string decode_mount_escapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        // An incomplete escape, such as a backslash within the last three characters, is copied as
        // it stands.
        if (text[at] == '\\' && at + 3 < text.size() && is_octal(text[at + 1]) && is_octal(text[at + 2]) &&
            is_octal(text[at + 3])) {
            // For \040 this is 0 << 6 | 4 << 3 | 0 = 32, a space.
            decoded.push_back(
                static_cast<char>(((text[at + 1] - '0') << 6) | ((text[at + 2] - '0') << 3) | (text[at + 3] - '0')));
            // Skips the digits; the loop's own step passes the backslash.
            at += 3;
        } else {
            decoded.push_back(text[at]);
        }
    }
    return decoded;
}

std::vector<MountEntry> parse_mount_table(std::string_view text) {
    std::vector<MountEntry> entries;
    for (const auto line : text::split_lines(text)) {
        // Splitting comes before decoding: a space inside a path is still \040 here and cannot
        // break the field apart.
        const auto fields = fields_of(line);
        // A varying number of optional fields precedes the "-", so the type and source are located
        // from it and not by a fixed index.
        const auto separator = std::ranges::find(fields, std::string_view("-"));
        // At least six fields must come before the separator, and the type and source after it;
        // this keeps the indexing below in range.
        if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
            fields.end() - separator < 3) {
            continue;
        }
        const auto numbers = text::split(fields[2], ':');
        if (numbers.size() != 2) continue;
        const auto major = parse_number(numbers[0]);
        const auto minor = parse_number(numbers[1]);
        if (!major || !minor) continue;
        entries.push_back({.major = *major,
                           .minor = *minor,
                           .root = decode_mount_escapes(fields[3]),
                           .mount_path = fs::path(decode_mount_escapes(fields[4])).lexically_normal(),
                           .fs_type = decode_mount_escapes(separator[1]),
                           .source = decode_mount_escapes(separator[2])});
    }
    return entries;
}

// Whole components are compared, so "/mnt/usb" does not hold "/mnt/usb2". Links are not resolved,
// and an empty root holds every path.
bool path_within(const fs::path& root, const fs::path& path) {
    const fs::path normal_root = root.lexically_normal();
    const fs::path normal_path = path.lexically_normal();
    auto at = normal_path.begin();
    for (const auto& component : normal_root) {
        if (component.empty()) continue;  // the trailing separator of "/mnt/"
        if (at == normal_path.end() || *at != component) return false;
        ++at;
    }
    return true;
}

std::optional<std::size_t> volume_holding(const fs::path& path, std::span<const MountedVolume> volumes) {
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (std::size_t index = 0; index < volumes.size(); ++index) {
        for (const auto& mount_path : volumes[index].mount_paths) {
            // Counts components, not characters: "/" is 1 and "/mnt/usb" is 3, so the latter wins
            // for /mnt/usb/a. On a tie the earlier volume stays.
            const auto length = static_cast<std::size_t>(std::distance(mount_path.begin(), mount_path.end()));
            if (path_within(mount_path, path) && (!best || length > best_length)) {
                best = index;
                best_length = length;
            }
        }
    }
    return best;
}

std::optional<std::uint64_t> device_number(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_dev);
}

tl::expected<std::vector<MountedVolume>, std::string> list_mounted_volumes(const fs::path& data_root) {
    const fs::path table = overrides::kMountTable.resolve();
    const auto content = read_file(table);
    if (!content) return tl::unexpected(content.error().message());
    const auto entries = visible_entries(parse_mount_table(*content));

    // The mount that holds the data root, by the longest mount path above it.
    const fs::path root = absolute_data_root(data_root);
    // Points into `entries`, which must stay unchanged, since the loop below recognises this mount
    // by its address.
    const MountEntry* home = nullptr;
    for (const auto& entry : entries) {
        if (path_within(entry.mount_path, root) &&
            (!home || std::distance(entry.mount_path.begin(), entry.mount_path.end()) >
                          std::distance(home->mount_path.begin(), home->mount_path.end()))) {
            home = &entry;
        }
    }

    // A volume is a file system: one device, one folder of it mounted.
    std::vector<MountedVolume> volumes;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::string>, std::size_t> by_file_system;
    for (const auto& entry : entries) {
        const bool is_home = &entry == home;
        // The data root's mount skips the filter, so it is listed even on a network file system or
        // in a subfolder mount.
        if (!is_home && !may_be_volume(entry)) continue;
        // The mounted folder is part of the key, so a data root mounted from "/home" of 8:1 stays
        // apart from a mount of "/" of 8:1.
        const auto key = std::make_tuple(entry.major, entry.minor, entry.root);
        if (const auto found = by_file_system.find(key); found != by_file_system.end()) {
            volumes[found->second].mount_paths.push_back(entry.mount_path);
            // Uses |= so that a later mount of the same volume cannot clear the flag.
            volumes[found->second].holds_data_root |= is_home;
            continue;
        }
        auto facts = device_facts(entry);
        // Stores the index that the push_back below will fill; an index stays valid when the
        // vector grows.
        by_file_system.emplace(key, volumes.size());
        volumes.push_back({.mount_paths = {entry.mount_path},
                           .device_id = std::move(facts.device_id),
                           .interface_type = std::move(facts.interface_type),
                           .device = static_cast<std::uint64_t>(makedev(entry.major, entry.minor)),
                           .holds_data_root = is_home});
    }
    return volumes;
}

}  // namespace orbiquill::platform
