/*
 * Scans the volumes of a made-up Linux machine and checks what comes out: the disk list and its
 * JSON form, the mount paths of a named volume, and the volume that holds a path. A fixture
 * supplies block devices and mount entries, and the scan joins the two by device number. The last
 * tests go through the command scan_disks_cmd, which also prunes the cached scans in the database.
 * RealVolumes sets up no such machine, so it can compare the command just with the path lookup.
 */
#include "features/discovery/detect_hardware.h"

#include "json/codec.h"
#include "sandbox/volumes.h"
#include "support/app_fixture.h"
#include "support/database.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using conda::DiskInfo;
using conda::DiskKind;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr auto kOther = AppError::Kind::Other;

TEST(DiskRecords, WriteTheirKeysInOrderAndKindsInSnakeCase) {
    const conda::DiskScanResult result{.total = 1, .disks = {{"/media/u/USB", DiskKind::External, "sdb1"}}};
    EXPECT_THAT(json::encode(result),
                IsJson(R"({"total":1,"disks":[{"name":"/media/u/USB","kind":"external","deviceId":"sdb1"}]})"));
}

// The machine of the finished feature: an ext4 system volume with a bind mount, a USB stick, and what is no volume.
class VolumeScan : public AppTest {
protected:
    VolumeScan() {
        fixture.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        // The device path of sdb1 runs through usb2 and that of vda through virtio1; the list is
        // expected to call the first External and the second Internal.
        fixture.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1");
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 0, .minor = 24, .mount_path = "/proc", .fs_type = "proc", .source = "proc"});
        fixture.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
        // Carries the device numbers of the root, 254:0, so it is a second path into the vda
        // volume and not a third volume: the total stays 2.
        fixture.mount({.major = 254, .minor = 0, .mount_path = bind, .fs_type = "ext4", .source = "/dev/vda"});
        // Like proc above, the tmpfs and the squashfs on a loop device must stay out of the list,
        // even though this folder comes from the fixture like the stick's.
        fixture.mount(
            {.major = 0, .minor = 40, .mount_path = fixture.folder("tmp"), .fs_type = "tmpfs", .source = "tmpfs"});
        fixture.mount(
            {.major = 7, .minor = 0, .mount_path = "/snap/core22/1033", .fs_type = "squashfs", .source = "/dev/loop0"});
    }

    // Has to be declared before the two paths, whose initialisers call it; the constructor body
    // then mounts them.
    VolumeFixture fixture;
    const fs::path stick = fixture.folder("media/u/USB");
    const fs::path bind = fixture.folder("bind");
};

TEST_F(VolumeScan, ListsTheSystemVolumeThenTheStick) {
    const auto result = conda::scan_disks();
    ASSERT_TRUE(result) << result.error().detail();
    EXPECT_EQ(result->total, 2u);
    EXPECT_THAT(result->disks, ElementsAre(DiskInfo{"/", DiskKind::Internal, "vda"},
                                           DiskInfo{stick.string(), DiskKind::External, "sdb1"}));
    EXPECT_EQ(log.count("卷扫描完成: 共 2 块"), 1u);
    EXPECT_EQ(log.count("  - / (Internal, vda)"), 1u);
}

TEST_F(VolumeScan, ResolvesTheMountPathsOfANamedVolume) {
    // Blanks around a name are trimmed, but the rest is compared as text: the stick's path with a
    // slash added finds nothing, although it means the same folder. Blanks alone are refused with
    // an error of their own.
    EXPECT_THAT(sandbox::resolve_volume_mount_paths(" / "), SucceedsWith(ElementsAre("/", bind)));
    EXPECT_THAT(sandbox::resolve_volume_mount_paths(stick.string()), SucceedsWith(ElementsAre(stick)));
    EXPECT_THAT(sandbox::resolve_volume_mount_paths(stick.string() + "/"),
                FailsWith(IsError(kOther, "未找到名为 " + stick.string() + "/ 的物理卷")));
    EXPECT_THAT(sandbox::resolve_volume_mount_paths(" \t"), FailsWith(IsError(kOther, "卷名称不能为空")));

    EXPECT_THAT(conda::disk_mount_paths({stick.string(), DiskKind::External, "sdb1"}),
                SucceedsWith(ElementsAre(stick)));
    // The name matches no mounted volume, so the device id, trimmed, leads to the stick. An empty
    // name is refused even when the id would match, and the last case fails because neither is
    // known.
    EXPECT_THAT(conda::disk_mount_paths({"/media/u/renamed", DiskKind::External, " sdb1 "}),
                SucceedsWith(ElementsAre(stick)));
    EXPECT_THAT(conda::disk_mount_paths({"", DiskKind::External, "sdb1"}),
                FailsWith(IsError(kOther, "卷名称不能为空")));
    EXPECT_THAT(conda::disk_mount_paths({"/mnt/gone", DiskKind::External, "sdc1"}),
                FailsWith(IsError(kOther, "卷 /mnt/gone 当前未挂载可用路径")));
}

TEST_F(VolumeScan, TellsWhichVolumeHoldsAPath) {
    // The stick also lies below "/", so the deeper mount has to win. A path below the bind mount
    // belongs to "/", the name of the volume behind it.
    EXPECT_THAT(conda::volume_name_of_path(stick / "Orbiquill/envs/a"), SucceedsWith(std::optional(stick.string())));
    EXPECT_THAT(conda::volume_name_of_path(home.data_root()), SucceedsWith(std::optional<std::string>("/")));
    EXPECT_THAT(conda::volume_name_of_path(bind / "x"), SucceedsWith(std::optional<std::string>("/")));
}

TEST_F(VolumeScan, ReportsAMountTableThatCannotBeRead) {
    ScopedEnv missing("ORBIQUILL_MOUNTINFO", (home.path() / "absent").string());
    EXPECT_THAT(conda::scan_disks(), FailsWith(IsError(kOther, StartsWith("读取挂载表失败: "))));
}

TEST_F(VolumeScan, TheCommandForgetsTheCachedScansOfVolumesThatAreGone) {
    start();
    // Goes in after start(), since the insert needs the tables. One row names a mounted volume,
    // the other one that the fixture does not have.
    run_sql(
        home.database_file(),
        "INSERT INTO conda_scan_volumes VALUES ('/', '[\"/\"]', 0, '[]', 1, 5), ('/mnt/gone', '[]', 0, '[]', 1, 5);");
    const auto reply = invoke("scan_disks_cmd");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["total"], 2);
    EXPECT_THAT(run_sql(home.database_file(), "SELECT volume_name FROM conda_scan_volumes;"), ElementsAre("/"));

    // A failed scan leaves the cache alone.
    ScopedEnv missing("ORBIQUILL_MOUNTINFO", (home.path() / "absent").string());
    const auto failed = invoke("scan_disks_cmd");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()["code"], "INTERNAL_ERROR");
    // If the failure were taken for an empty list of volumes, the row of "/" would be gone as
    // well.
    EXPECT_THAT(run_sql(home.database_file(), "SELECT volume_name FROM conda_scan_volumes;"), ElementsAre("/"));
}

class RealVolumes : public AppTest {};

TEST_F(RealVolumes, TheCommandListsTheVolumeThatHoldsTheDataRoot) {
    start();
    const auto reply = invoke("scan_disks_cmd");
    ASSERT_TRUE(reply) << reply.error();
    const auto holder = conda::volume_name_of_path(home.data_root());
    // The outer check is for an error, the inner one for a path that no volume holds; both must
    // pass before the double dereference below.
    ASSERT_TRUE(holder && *holder);
    bool listed = false;
    for (const auto& disk : (*reply)["disks"]) listed |= disk["name"] == **holder;
    EXPECT_TRUE(listed) << reply->dump();
    EXPECT_EQ((*reply)["total"], (*reply)["disks"].size());
}

}  // namespace
}  // namespace orbiquill::test
