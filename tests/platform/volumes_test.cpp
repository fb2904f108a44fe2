/*
 * Checks how the mount table becomes a list of volumes, and how paths, file facts and text
 * encodings are read on the way. The pure functions get literal input. The volume tests describe
 * mounts and block devices through a fixture, then call list_mounted_volumes with the data root of
 * a temporary home and compare order, mount paths, device ids and interfaces.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_times.h"
#include "platform/text_encoding.h"
#include "support/volume_fixture.h"

namespace orbiquill::platform {
namespace {

using test::FixtureMount;
using test::TempHome;
using test::VolumeFixture;

TEST(MountTable, DecodesEscapesAndSkipsMalformedLines) {
    // An escape is a backslash and three octal digits: 040 is 32, a space; 134 is 92, a backslash;
    // 011 is 9, a tab.
    EXPECT_EQ(decode_mount_escapes(R"(/media/u/My\040Stick\134x\011)"), "/media/u/My Stick\\x\t");
    // These stay as they are: 04b has only two octal digits, 999 has none, and nothing follows the
    // last backslash.
    EXPECT_EQ(decode_mount_escapes(R"(a\04b\9999\)"), R"(a\04b\9999\)");

    // A lone dash ends the optional fields, of which a line may have several, as the one for /boot
    // does. The second line has no fields to read, the third has a major number that is not a
    // number, and the last lacks the dash, so two entries of five remain.
    const auto entries = parse_mount_table(
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "garbage line\n"
        "37 35 x:0 / /mnt rw - ext4 /dev/sda1 rw\n"
        "38 35 8:1 / /boot rw shared:2 shared:3 - vfat /dev/sda1 rw\n"
        "39 35 8:2 / /short rw\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].root, "/mnt1");
    EXPECT_EQ(entries[0].mount_path, "/mnt/parent dir");
    EXPECT_EQ(entries[0].fs_type, "ext3");
    EXPECT_EQ(entries[0].source, "/dev/root");
    EXPECT_EQ(entries[1].minor, 1u);
    EXPECT_EQ(entries[1].mount_path, "/boot");
}

TEST(MountTable, JudgesPrefixesComponentByComponent) {
    EXPECT_TRUE(path_within("/", "/home/u"));
    EXPECT_TRUE(path_within("/mnt/data", "/mnt/data"));
    EXPECT_TRUE(path_within("/mnt/data/", "/mnt/data/x"));
    // The text is a prefix, but the component "database" is not "data".
    EXPECT_FALSE(path_within("/mnt/data", "/mnt/database"));
    EXPECT_FALSE(path_within("/mnt/data/x", "/mnt/data"));

    // Both volumes hold /mnt/data/envs/a, since "/" holds any absolute path; the deeper mount path
    // wins, which gives index 1. For /mnt/database only "/" is left, and a relative path has no
    // volume.
    const std::vector<MountedVolume> volumes{{.mount_paths = {"/"}}, {.mount_paths = {"/srv", "/mnt/data"}}};
    EXPECT_EQ(volume_holding("/mnt/data/envs/a", volumes), 1u);
    EXPECT_EQ(volume_holding("/mnt/database", volumes), 0u);
    EXPECT_EQ(volume_holding("relative", volumes), std::nullopt);
}

class VolumeSource : public testing::Test {
protected:
    TempHome home_;
    VolumeFixture fixture_;
};

TEST_F(VolumeSource, ListsTheDataRootsVolumeAndWritableBlockFileSystems) {
    const fs::path stick = fixture_.folder("media/u/My Stick");
    const fs::path bind = fixture_.folder("bind");
    const fs::path data = fixture_.folder("data");
    // The interface is read from the device's path in sysfs. This one names no bus that is
    // recognised, so the type stays empty, while usb2 in the next path gives USB.
    fixture_.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    fixture_.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1");
    // A mapped device keeps its own name as its id but takes the interface from the disk beneath
    // it, here fw0, hence 1394.
    fixture_.mapped_device(253, 1, "vg-data", "devices/pci0000:00/0000:00:1a.0/fw0/fw0.0/block/sdc");
    // An overlay has major number 0 and no block device; it is listed only because it holds the
    // data root.
    fixture_.mount({.major = 0, .minor = 30, .mount_path = "/", .fs_type = "overlay", .source = "overlay"});
    fixture_.mount({.major = 254, .minor = 0, .mount_path = bind, .fs_type = "ext4", .source = "/dev/vda"});
    fixture_.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
    fixture_.mount({.major = 253, .minor = 1, .mount_path = data, .fs_type = "xfs", .source = "/dev/mapper/vg-data"});
    // Not volumes: a subfolder, a system folder, a file system of memory, one not on a device.
    fixture_.mount({.major = 254,
                    .minor = 0,
                    .root = "/etc",
                    .mount_path = fixture_.folder("etc"),
                    .fs_type = "ext4",
                    .source = "/dev/vda"});
    fixture_.mount({.major = 8, .minor = 1, .mount_path = "/boot/efi", .fs_type = "vfat", .source = "/dev/sda1"});
    fixture_.mount(
        {.major = 0, .minor = 40, .mount_path = fixture_.folder("tmp"), .fs_type = "tmpfs", .source = "tmpfs"});
    // The type alone would pass as a disk's, but the source is not a device.
    fixture_.mount(
        {.major = 0, .minor = 41, .mount_path = fixture_.folder("net"), .fs_type = "ext4", .source = "server:/share"});

    const auto volumes = list_mounted_volumes(home_.data_root());
    ASSERT_TRUE(volumes) << volumes.error();
    ASSERT_EQ(volumes->size(), 4u);

    EXPECT_EQ((*volumes)[0].mount_paths, std::vector<fs::path>{"/"});
    EXPECT_EQ((*volumes)[0].device_id, "overlay");
    EXPECT_TRUE((*volumes)[0].holds_data_root);

    EXPECT_EQ((*volumes)[1].mount_paths, std::vector<fs::path>{bind});
    EXPECT_EQ((*volumes)[1].device_id, "vda");
    EXPECT_EQ((*volumes)[1].interface_type, "");
    EXPECT_FALSE((*volumes)[1].holds_data_root);

    EXPECT_EQ((*volumes)[2].name(), stick);
    EXPECT_EQ((*volumes)[2].device_id, "sdb1");
    EXPECT_EQ((*volumes)[2].interface_type, "USB");

    EXPECT_EQ((*volumes)[3].device_id, "vg-data");
    EXPECT_EQ((*volumes)[3].interface_type, "1394");
}

TEST_F(VolumeSource, GathersTheMountsOfOneFileSystemAndLetsLaterMountsHideEarlierOnes) {
    const fs::path first = fixture_.folder("first");
    const fs::path second = fixture_.folder("second");
    fixture_.mount({.major = 0, .minor = 30, .mount_path = "/", .fs_type = "overlay", .source = "overlay"});
    fixture_.mount({.major = 8, .minor = 1, .mount_path = first, .fs_type = "ext4", .source = "/dev/sda1"});
    fixture_.mount({.major = 8, .minor = 1, .mount_path = second, .fs_type = "ext4", .source = "/dev/sda1"});
    // The second folder is now covered by another file system. What was mounted there before can
    // no longer be reached by that path, so 8:1 keeps only the first folder.
    fixture_.mount({.major = 8, .minor = 2, .mount_path = second, .fs_type = "ext4", .source = "/dev/sda2"});

    const auto volumes = list_mounted_volumes(home_.data_root());
    ASSERT_TRUE(volumes) << volumes.error();
    ASSERT_EQ(volumes->size(), 3u);
    EXPECT_EQ((*volumes)[1].mount_paths, std::vector<fs::path>{first});
    EXPECT_EQ((*volumes)[1].device_id, "sda1");  // no sysfs entry: the source names it
    EXPECT_EQ((*volumes)[2].mount_paths, std::vector<fs::path>{second});
    EXPECT_EQ((*volumes)[2].device_id, "sda2");
}

TEST_F(VolumeSource, ReportsAMountTableThatCannotBeRead) {
    // This variable names the table to read, so pointing it at an absent file makes the reading
    // fail; an error must come back, not an empty list.
    test::ScopedEnv missing("ORBIQUILL_MOUNTINFO", (home_.path() / "absent").string());
    const auto volumes = list_mounted_volumes(home_.data_root());
    ASSERT_FALSE(volumes);
    EXPECT_NE(volumes.error(), "");
}

TEST(FileFacts, GiveADeviceNumberAndACreationTime) {
    TempHome home;
    const fs::path file = home.path() / "file";
    test::put_file(file, "x");
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(device_number(file), status.st_dev);
    EXPECT_EQ(device_number(home.path() / "absent"), std::nullopt);

    const auto created = creation_time(file);
    ASSERT_TRUE(created);
    const auto age = std::chrono::system_clock::now() - *created;
    // The time stamp and the clock need not agree to the last tick, so a creation slightly in the
    // future passes.
    EXPECT_GE(age, -std::chrono::seconds(5));
    EXPECT_LT(age, std::chrono::minutes(5));
    EXPECT_EQ(creation_time(home.path() / "absent"), std::nullopt);
}

TEST(TextEncodings, ConvertUtf16AndTheLocalesCharacterSet) {
    using namespace std::string_literals;
    // The flag says whether the high byte comes first. Here the low one does: 43 00 is C, E9 00 is
    // é, and the units D800 and DC00 form a pair, 0x10000 + 0 + 0 = U+10000. The s suffix keeps
    // the zero bytes, which would otherwise end the string.
    EXPECT_EQ(utf16_to_utf8("C\0\xE9\0\x00\xD8\x00\xDC"s, false), "C\u00E9\U00010000");
    EXPECT_EQ(utf16_to_utf8("\0C\0\xE9"s, true), "C\u00E9");
    // Three bytes are one and a half units, so nothing is converted.
    EXPECT_EQ(utf16_to_utf8("C\0\0"s, false), std::nullopt);
    // The first half of a surrogate pair with nothing after it is refused, as is a second half
    // that comes first, below.
    EXPECT_EQ(utf16_to_utf8("\x00\xD8"s, false), std::nullopt);
    // The literal is split because A is a hexadecimal digit and would be read as part of the
    // escape before it.
    EXPECT_EQ(utf16_to_utf8("\x00\xDC"
                            "A\0"s,
                            false),
              std::nullopt);

    // Tests run in the C locale, whose character set is ASCII.
    EXPECT_EQ(locale_bytes_to_utf8("abc"), "abc");
    EXPECT_EQ(locale_bytes_to_utf8("ab\xFF"), std::nullopt);
}

}  // namespace
}  // namespace orbiquill::platform
