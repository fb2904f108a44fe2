/*
 * Builds a made-up mount table and sysfs tree inside a temporary folder and points the two
 * ORBIQUILL_ environment variables at them. Mounts are kept in memory and the table file is
 * written afresh from them on each addition, while devices go straight to disk as small text files
 * and relative symlinks. A mount and its device are tied together only by equal major and minor
 * numbers, so a test has to pass the same pair to both.
 */
#include "support/volume_fixture.h"

#include <fmt/format.h>

namespace orbiquill::test {
namespace {

// Turns the four characters that would break a space-separated line into a backslash and three
// octal digits: a space (32) becomes \040, a backslash \134. Other bytes, UTF-8 included, pass
// through.
std::string escaped(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            result += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
        } else {
            result.push_back(c);
        }
    }
    return result;
}

}  // namespace

std::string mount_table_line(std::size_t id, const FixtureMount& mount) {
    return fmt::format("{} 1 {}:{} {} {} rw,relatime shared:{} - {} {} rw\n", id, mount.major, mount.minor,
                       escaped(mount.root), escaped(mount.mount_path.string()), id, escaped(mount.fs_type),
                       escaped(mount.source));
}

VolumeFixture::VolumeFixture() : table_(dir_.path() / "mountinfo"), sysfs_(dir_.path() / "sys") {
    fs::create_directories(sysfs_ / "dev" / "block");
    // The table exists, though empty, before the variable names it, so a fixture without mounts is
    // still readable.
    write_mount_table("");
    variables_.emplace_back("ORBIQUILL_MOUNTINFO", table_.string());
    variables_.emplace_back("ORBIQUILL_SYSFS_ROOT", sysfs_.string());
}

fs::path VolumeFixture::folder(std::string_view relative) const {
    const fs::path path = dir_.path() / "mnt" / relative;
    fs::create_directories(path);
    return path;
}

void VolumeFixture::mount(FixtureMount mount) {
    mounts_.push_back(std::move(mount));
    std::string content;
    // Ids count up from 20 in order of addition. Text put in place with write_mount_table is lost
    // here, since the file is replaced from mounts_ alone.
    for (std::size_t index = 0; index < mounts_.size(); ++index)
        content += mount_table_line(20 + index, mounts_[index]);
    write_mount_table(content);
}

void VolumeFixture::write_mount_table(std::string_view content) const {
    put_file(table_, content);
}

void VolumeFixture::block_device(std::uint32_t major, std::uint32_t minor, std::string_view device_path) const {
    fs::create_directories(sysfs_ / device_path);
    // The target is resolved from dev/block, so two steps up lead to the sysfs root. Adding the
    // same major:minor twice throws, because the link already exists.
    fs::create_directory_symlink(fs::path("../..") / device_path,
                                 sysfs_ / "dev" / "block" / fmt::format("{}:{}", major, minor));
}

void VolumeFixture::mapped_device(std::uint32_t major, std::uint32_t minor, std::string_view name,
                                  std::string_view slave_path) const {
    const std::string device_path = fmt::format("devices/virtual/block/dm-{}", minor);
    block_device(major, minor, device_path);
    put_file(sysfs_ / device_path / "dm" / "name", std::string(name) + "\n");
    fs::create_directories(sysfs_ / device_path / "slaves");
    fs::create_directories(sysfs_ / slave_path);
    const fs::path slave = fs::path(slave_path).filename();
    // Both ends were created above, and the link climbs from the slaves folder: for dm-0 it takes
    // four steps up to reach devices/.
    fs::create_directory_symlink(fs::relative(sysfs_ / slave_path, sysfs_ / device_path / "slaves"),
                                 sysfs_ / device_path / "slaves" / slave);
}

void VolumeFixture::pci_device(std::string_view address, std::uint32_t device_class, std::uint16_t vendor,
                               std::uint16_t device, std::optional<std::uint64_t> vram_bytes) const {
    const fs::path directory = sysfs_ / "bus" / "pci" / "devices" / address;
    put_file(directory / "class", fmt::format("0x{:06x}\n", device_class));
    put_file(directory / "vendor", fmt::format("0x{:04x}\n", vendor));
    put_file(directory / "device", fmt::format("0x{:04x}\n", device));
    // Without a value the file is absent rather than zero.
    if (vram_bytes) put_file(directory / "mem_info_vram_total", fmt::format("{}\n", *vram_bytes));
}

}  // namespace orbiquill::test
