// A computer's volumes and video adapters made up for a test: a mount table, a tree that stands for /sys, and mount
// folders in a throw-away folder. While it lives, the scans read these instead of the real ones.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_home.h"

namespace orbiquill::test {

struct FixtureMount {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root = "/";
    fs::path mount_path;  // absolute; written with the mount table's escapes
    std::string fs_type;
    std::string source;
};

// A mount-table line of the kernel's form.
std::string mount_table_line(std::size_t id, const FixtureMount& mount);

class VolumeFixture {
public:
    VolumeFixture();

    // A folder in the fixture to mount things at, created with its parents.
    fs::path folder(std::string_view relative) const;

    // Adds a line to the mount table, which is rewritten at once.
    void mount(FixtureMount mount);
    // Writes the mount table's text as it stands.
    void write_mount_table(std::string_view content) const;

    // A block device at `device_path` below the sysfs tree ("devices/pci0000:00/.../block/sdb/sdb1"), reached from
    // dev/block/<major>:<minor>.
    void block_device(std::uint32_t major, std::uint32_t minor, std::string_view device_path) const;
    // A device-mapper device named `name` whose device lies on `slave_path`.
    void mapped_device(std::uint32_t major, std::uint32_t minor, std::string_view name,
                       std::string_view slave_path) const;

    // A PCI device at the address, such as "0000:01:00.0"; `vram_bytes` is written as the AMD driver does.
    void pci_device(std::string_view address, std::uint32_t device_class, std::uint16_t vendor, std::uint16_t device,
                    std::optional<std::uint64_t> vram_bytes = std::nullopt) const;

    const fs::path& mount_table() const { return table_; }
    const fs::path& sysfs_root() const { return sysfs_; }

private:
    TempDir dir_;
    fs::path table_;
    fs::path sysfs_;
    std::vector<FixtureMount> mounts_;
    std::list<ScopedEnv> variables_;
};

}  // namespace orbiquill::test
