/*
 * Lays out conda prefixes on temporary volumes and checks what a volume scan finds, reports and
 * stores. A scan looks at the app's own sandbox and also walks the volume for other installation
 * roots, then lists the environments of each. The fixture's mount table decides where a volume
 * ends and whether it is removable. The later tests call the walk and its helpers directly, to pin
 * down the depth limit, the skipped folders and the recognised names.
 */
#include "features/discovery/detect_conda.h"

#include "features/discovery/commands.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/printers.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Keeps the order of the scan, so comparing with ElementsAre also checks the sorting.
std::vector<std::string> env_names(const conda::CondaInstallationInfo& installation) {
    std::vector<std::string> names;
    for (const auto& env : installation.environments) names.push_back(env.name);
    return names;
}

// The data root's volume "/", and a USB stick at /media/u/USB that holds a sandbox.
class VolumeScanTest : public testing::Test {
protected:
    VolumeScanTest() {
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
        // The numbers 8 and 17 tie this device to the mount above. Its path runs through a USB
        // port, which is what makes the scan report the stick as removable although the mount
        // entry does not say so.
        fixture.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/block/sdb/sdb1");
    }

    conda::CondaScanResult scan(const fs::path& volume) const {
        auto result = conda::scan_conda_volume(volume.string());
        if (!result) throw std::runtime_error(result.error().fmt_debug());
        return *result;
    }

    TempHome home;
    VolumeFixture fixture;
    // Initialised from fixture, so it has to be declared after it, and sandbox after stick:
    // members are built in the order of declaration.
    const fs::path stick = fixture.folder("media/u/USB");
    const fs::path sandbox = stick / "Orbiquill";
};

TEST_F(VolumeScanTest, FindsTheSandboxOfAVolumeAndStoresItsEnvironments) {
    // Created out of order on purpose: the result must be the base environment first, then a and b
    // by name. The sandbox's env folder is the base and is reported as "orbiquill".
    CondaPrefix(sandbox / "envs/b");
    CondaPrefix(sandbox / "env");
    CondaPrefix(sandbox / "envs/a");
    fs::create_directories(sandbox / "envs/half");  // no conda-meta yet: left out

    FakeClock clock{std::chrono::milliseconds(5000)};
    const auto database = home.path() / "scan.db";
    const auto state = db::open_database(database).value();
    const auto result = conda::scan_conda_environments_cmd({stick.string()}, *state);
    ASSERT_THAT(result, Succeeds());
    EXPECT_EQ(result->volume_name, stick.string());
    EXPECT_THAT(result->mount_paths, ElementsAre(stick.string()));
    ASSERT_EQ(result->installations.size(), 1U);
    const auto& installation = result->installations[0];
    EXPECT_EQ(installation.root, sandbox.string());
    EXPECT_EQ(installation.conda_version, "micromamba");
    EXPECT_TRUE(installation.on_removable_media);
    EXPECT_THAT(env_names(installation), ElementsAre("orbiquill", "a", "b"));
    EXPECT_TRUE(installation.environments[0].is_base);
    for (const auto& env : installation.environments) EXPECT_EQ(env.location_kind, conda::kLocationSandbox);
    EXPECT_EQ(result->total_envs, 3U);
    // The two flags are independent: three environments set is_env, while no conda program lies in
    // the sandbox, so is_exe stays false.
    EXPECT_TRUE(result->is_env);
    EXPECT_FALSE(result->is_exe);

    // Each row comes back as one string with its columns joined by "|". The stored roots are
    // canonical paths in a JSON array, while the result above gives the sandbox path as it was
    // built.
    EXPECT_THAT(run_sql(database, "SELECT volume_name, scanner_revision, roots_json FROM conda_scan_volumes"),
                ElementsAre(stick.string() + "|1|[\"" + fs::canonical(sandbox).string() + "\"]"));
    EXPECT_THAT(run_sql(database, "SELECT name, on_removable, location_kind FROM conda_env_cache ORDER BY name"),
                ElementsAre("a|1|沙箱", "b|1|沙箱", "orbiquill|1|沙箱"));

    // A name of blanks counts as empty and is refused with an error instead of being scanned.
    const auto blank = conda::scan_conda_environments_cmd({"  "}, *state);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().code(), "CONDA_ENV_ERROR");
    EXPECT_EQ(blank.error().detail(), "卷名称不能为空");
}

TEST_F(VolumeScanTest, ReportsAVolumeWithoutEnvironmentsAndItsExecutables) {
    // An empty envs folder makes no installation, yet the program under mamba/bin is still
    // reported, the opposite of the test above.
    fs::create_directories(sandbox / "envs");
    put_file(sandbox / "mamba/bin/micromamba", "");
    const auto result = scan(stick);
    EXPECT_THAT(result.installations, IsEmpty());
    EXPECT_EQ(result.total_envs, 0U);
    EXPECT_FALSE(result.is_env);
    EXPECT_TRUE(result.is_exe);
    EXPECT_THAT(conda::scan_conda_volume("/media/u/none"), FailsWith(IsError(AppError::Kind::Other, testing::_)));
}

TEST_F(VolumeScanTest, WalksForInstallationRootsWithTheirEnvironmentsAndVersion) {
    const CondaPrefix root(stick / "tools/miniconda3");
    root.package("conda", "24.1.2").meta_file("conda-4.9.2-py38_0.json", conda_record("conda", "4.9.2").dump());
    CondaPrefix(root.path() / "envs/geo");
    // A prefix without an interpreter is not listed as an environment. The same holds for the
    // anaconda3 root below, which has no "base" entry but still counts as an installation because
    // of the environment under its envs.
    CondaPrefix(root.path() / "envs/broken", false);
    const CondaPrefix no_python(stick / "other/anaconda3", false);
    CondaPrefix(no_python.path() / "envs/only");

    const auto result = scan(stick);
    ASSERT_EQ(result.installations.size(), 2U);
    // Roots come in the walk's listing order.
    const bool tools_first = result.installations[0].root == fs::canonical(root.path()).string();
    const auto& first = result.installations[tools_first ? 0 : 1];
    const auto& second = result.installations[tools_first ? 1 : 0];
    EXPECT_EQ(first.root, fs::canonical(root.path()).string());
    EXPECT_THAT(first.conda_version, testing::AnyOf("24.1.2", "4.9.2"));  // the first such file in listing order
    EXPECT_THAT(env_names(first), ElementsAre("base", "geo"));
    EXPECT_EQ(first.environments[0].location_kind, conda::kLocationExternal);
    EXPECT_TRUE(first.on_removable_media);
    EXPECT_THAT(env_names(second), ElementsAre("only"));
    EXPECT_EQ(second.conda_version, "unknown");
    // base and geo from the first root and only from the second make three.
    EXPECT_EQ(result.total_envs, 3U);
}

TEST_F(VolumeScanTest, DoesNotWalkIntoAVolumeMountedInside) {
    // The folder lies inside the stick's tree but belongs to another device, so the installation
    // must turn up in a scan of inner and not in one of the stick.
    const auto inner = stick / "inner";
    fixture.mount({.major = 8, .minor = 33, .mount_path = inner, .fs_type = "ext4", .source = "/dev/sdc1"});
    CondaPrefix(inner / "miniforge3");

    EXPECT_THAT(scan(stick).installations, IsEmpty());
    const auto own = scan(inner);
    ASSERT_EQ(own.installations.size(), 1U);
    EXPECT_EQ(own.installations[0].root, fs::canonical(inner / "miniforge3").string());
}

TEST_F(VolumeScanTest, ReportsAnEnvironmentReachedTwiceOnceAndStillStoresTheScan) {
    CondaPrefix(sandbox / "envs/a");
    // Both names lead to the same folder, so one entry is kept, under the name a, in the result as
    // well as in the table.
    fs::create_directory_symlink(sandbox / "envs/a", sandbox / "envs/b");
    const auto state = db::open_database(home.path() / "scan.db").value();
    const auto result = conda::scan_conda_environments_cmd({stick.string()}, *state);
    ASSERT_THAT(result, Succeeds());
    ASSERT_EQ(result->installations.size(), 1U);
    EXPECT_THAT(env_names(result->installations[0]), ElementsAre("a"));
    EXPECT_THAT(run_sql(home.path() / "scan.db", "SELECT name FROM conda_env_cache"), ElementsAre("a"));
}

TEST(CondaRootWalk, LooksFiveLevelsDeepAndSkipsWhatNeverHoldsInstallations) {
    const TempDir dir;
    const auto& top = dir.path();
    // five is the fifth folder below the top and is still found; six, one level further down, is
    // not.
    CondaPrefix(top / "1/2/3/4/five");
    CondaPrefix(top / "1/2/3/4/5/six");
    CondaPrefix(top / ".hidden/env");
    CondaPrefix(top / "node_modules/env");
    // Nothing under Users is searched, and in ProgramData an installation counts as a direct child
    // but not one folder deeper, inside Tools.
    CondaPrefix(top / "Users/me/miniconda3");
    CondaPrefix(top / "ProgramData/Miniconda3");
    CondaPrefix(top / "ProgramData/Tools/Miniconda3");
    CondaPrefix(top / "found/envs/x");  // not descended into after the root above it
    CondaPrefix(top / "found");

    conda::CondaRootWalk walk;
    conda::find_conda_roots(top, conda::kRootWalkDepth, walk);
    std::vector<std::string> found;
    // The roots are canonical paths, so the top has to be made canonical as well; with a symlink
    // in the temporary path the relative names would otherwise begin with "..".
    for (const auto& root : walk.roots) found.push_back(root.lexically_relative(fs::canonical(top)).string());
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre("1/2/3/4/five", "ProgramData/Miniconda3", "found"));
    EXPECT_FALSE(walk.is_exe);
}

TEST(CondaRootWalk, AnyCondaProgramWithinReachSetsIsExe) {
    // The name matches in any case and with .exe. A program alone sets the flag without making its
    // folder a root. The last file sits on the fifth level and is seen; the one in 1/2/3/4/5 below
    // is on the sixth and is not.
    for (const auto* relative : {"a/b/CONDA.EXE", "x/bin/conda", "1/2/3/4/micromamba"}) {
        const TempDir dir;
        put_file(dir.path() / relative, "");
        conda::CondaRootWalk walk;
        conda::find_conda_roots(dir.path(), conda::kRootWalkDepth, walk);
        EXPECT_TRUE(walk.is_exe) << relative;
        EXPECT_THAT(walk.roots, IsEmpty()) << relative;
    }
    const TempDir deep;
    put_file(deep.path() / "1/2/3/4/5/conda", "");
    conda::CondaRootWalk walk;
    conda::find_conda_roots(deep.path(), conda::kRootWalkDepth, walk);
    EXPECT_FALSE(walk.is_exe);
}

TEST(CondaRootWalk, KnowsInstallationNamesAndTheirPrograms) {
    // Case does not matter, and a version may follow a hyphen: micromamba-1.5 is known,
    // micromamba2 is not. Plain "conda" is not accepted as a folder name either.
    for (const auto* name : {"Miniconda3", "anaconda", "mambaforge", "Miniforge3", "mamba", "micromamba-1.5"}) {
        EXPECT_TRUE(conda::is_known_conda_root_name(name)) << name;
    }
    for (const auto* name : {"conda", "mambas", "python", "micromamba2"}) {
        EXPECT_FALSE(conda::is_known_conda_root_name(name)) << name;
    }
    const TempDir dir;
    EXPECT_FALSE(conda::root_has_conda_executable(dir.path()));
    // From here the folder is built up step by step, so the order of the checks matters: the mamba
    // in condabin counts for an ordinary root but not for a sandbox, until a program is put under
    // mamba/bin.
    fs::create_directories(dir.path() / "condabin/conda");  // a folder is no program
    EXPECT_FALSE(conda::root_has_conda_executable(dir.path()));
    put_file(dir.path() / "condabin/mamba", "");
    EXPECT_TRUE(conda::root_has_conda_executable(dir.path()));
    EXPECT_FALSE(conda::sandbox_has_conda_executable(dir.path()));
    put_file(dir.path() / "mamba/bin/conda", "");
    EXPECT_TRUE(conda::sandbox_has_conda_executable(dir.path()));
}

TEST(CondaEnvDirs, ListsOnlyFoldersThatHoldConda_meta) {
    const TempDir dir;
    CondaPrefix(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    put_file(dir.path() / "c", "");
    // A link to an environment is listed beside its target: this helper does not merge them,
    // unlike the scan of a volume.
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "d");
    auto found = conda::list_env_dirs_with_conda_meta(dir.path());
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre(dir.path() / "a", dir.path() / "d"));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_THAT(conda::list_env_dirs_with_conda_meta(dir.path() / "none"), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test
