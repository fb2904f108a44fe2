/*
 * Tests how the sandbox code finds its place on a volume: which mount paths count as the system
 * drive, which folder becomes the sandbox root, where micromamba lies and which paths are private
 * environments. The fixture describes made-up volumes over folders it provides, so a test can look
 * up a volume and also create files on it. On the system volume the data root is used, elsewhere a
 * folder Orbiquill below the mount path.
 */
#include "sandbox/sandbox_layout.h"

#include "support/printers.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr auto kConda = AppError::Kind::Conda;

// The data root on the system volume "/", which is also bound elsewhere, and a stick.
class SandboxLayout : public testing::Test {
protected:
    // The first two mounts share the device number 254:0, which makes them one volume at two
    // places. The stick has 8:17 and so is a volume of its own.
    SandboxLayout() {
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 254, .minor = 0, .mount_path = bind, .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "exfat", .source = "/dev/sdb1"});
    }

    TempHome home;
    // Must be declared before stick and bind, whose initializers call it.
    VolumeFixture fixture;
    const fs::path stick = fixture.folder("media/u/USB");
    const fs::path bind = fixture.folder("bind");
};

TEST_F(SandboxLayout, TheSystemVolumesMountPathsPlayTheSystemDrive) {
    EXPECT_TRUE(sandbox::is_system_drive_root("/"));
    EXPECT_TRUE(sandbox::is_system_drive_root(bind));
    EXPECT_TRUE(sandbox::is_system_drive_root(bind.string() + "/"));
    EXPECT_FALSE(sandbox::is_system_drive_root(stick));
    // Only the mount path itself counts, not a folder below it, though both lie on the system
    // volume.
    EXPECT_FALSE(sandbox::is_system_drive_root(bind / "sub"));
    EXPECT_FALSE(sandbox::is_system_drive_root(""));
}

TEST_F(SandboxLayout, ChoosesTheDataRootOrTheFolderOrbiquillOfTheFirstMountPath) {
    EXPECT_THAT(sandbox::select_sandbox_root(std::vector<fs::path>{stick}), SucceedsWith(stick / "Orbiquill"));
    // The system volume wins even from second place in the list; the order matters only among
    // other mount paths.
    EXPECT_THAT(sandbox::select_sandbox_root(std::vector<fs::path>{stick, "/"}), SucceedsWith(home.data_root()));
    EXPECT_THAT(sandbox::select_sandbox_root({}), FailsWith(IsError(kConda, "卷当前未挂载可用路径")));

    EXPECT_THAT(sandbox::volume_sandbox_root(stick.string()), SucceedsWith(stick / "Orbiquill"));
    EXPECT_THAT(sandbox::volume_sandbox_root("/"), SucceedsWith(home.data_root()));
    // A name of spaces counts as empty and gets its own error, not the one for an unknown volume.
    const auto blank = sandbox::volume_sandbox_root("  ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().code(), "CONDA_ENV_ERROR");
    EXPECT_EQ(blank.error().detail(), "卷名称不能为空");
    EXPECT_THAT(sandbox::volume_sandbox_root("/mnt/gone"),
                FailsWith(IsError(AppError::Kind::Other, "未找到名为 /mnt/gone 的物理卷")));
}

TEST_F(SandboxLayout, CreatesMicromambasRootOnceAndReportsWhatBlocksIt) {
    const fs::path sandbox = stick / "Orbiquill";
    EXPECT_THAT(sandbox::ensure_mamba_root(sandbox), SucceedsWith(sandbox / "mamba"));
    EXPECT_THAT(sandbox::ensure_mamba_root(sandbox), SucceedsWith(sandbox / "mamba"));
    EXPECT_TRUE(fs::is_directory(sandbox / "mamba"));

    // A plain file in the parent's place makes creating the folder fail whatever the user's rights
    // are.
    put_file(stick / "file", "");
    EXPECT_THAT(sandbox::ensure_mamba_root(stick / "file"),
                FailsWith(IsError(AppError::Kind::Io,
                                  StartsWith("无法创建 mamba 根目录 " + (stick / "file/mamba").string() + ": "))));
}

TEST_F(SandboxLayout, UsesTheSandboxsOwnMicromambaElseTheDataRoots) {
    const fs::path sandbox = stick / "Orbiquill";
    const auto unready = sandbox::resolve_sandbox_micromamba(sandbox);
    EXPECT_THAT(unready, FailsWith(IsError(kConda, HasSubstr("内置 micromamba 未就绪"))));

    fs::create_directories(sandbox / "mamba/bin/micromamba");  // a folder is no program
    // The files are empty: the choice depends on where a file lies, not on what is in it.
    put_file(home.data_root() / "mamba/bin/micromamba", "");
    EXPECT_THAT(sandbox::resolve_sandbox_micromamba(sandbox), SucceedsWith(home.data_root() / "mamba/bin/micromamba"));

    // Now both places hold a file, and the sandbox's own goes first.
    fs::remove(sandbox / "mamba/bin/micromamba");
    put_file(sandbox / "mamba/bin/micromamba", "");
    EXPECT_THAT(sandbox::resolve_sandbox_micromamba(sandbox), SucceedsWith(sandbox / "mamba/bin/micromamba"));
}

// A private environment lies exactly one level below envs, in the data root or in a folder
// Orbiquill. The latter's name is matched in any case, but envs is not: Orbiquill/Envs/lab1 is
// refused. A trailing slash does no harm, and a relative path never qualifies.
TEST_F(SandboxLayout, TellsPrivateEnvironmentsByTheirPlace) {
    fs::create_directories(home.data_root() / "envs");
    // The data root must also be recognized when it is reached through a link. The folder envs
    // exists, but lab1 is never created, so the check cannot depend on the environment being
    // there.
    fs::create_directory_symlink(home.data_root(), home.path() / "linked");
    for (const auto& [path, expected] : std::vector<std::pair<fs::path, bool>>{
             {home.data_root() / "envs/lab1", true},
             {home.path() / "linked/envs/lab1", true},
             {home.data_root() / "envs/lab1/", true},
             {"/media/u/USB/Orbiquill/envs/lab1", true},
             {"/media/u/USB/orbiquill/envs/lab1", true},
             {"/media/u/USB/ORBIQUILL/envs/lab1", true},
             {"/media/u/USB/Orbiquill/Envs/lab1", false},
             {"/media/u/USB/Orbiquill/envs", false},
             {"/media/u/USB/Orbiquill/envs/lab1/sub", false},
             {"/media/u/USB/Other/envs/lab1", false},
             {"envs/lab1", false},
             {"/", false},
         }) {
        EXPECT_EQ(sandbox::is_private_env_path(path), expected) << path;
    }
}

}  // namespace
}  // namespace orbiquill::test
