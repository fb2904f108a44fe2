/*
 * Covers running pip inside a conda environment, from the exact arguments to the installed result.
 * The first two tests check the argument lists, the child's environment variables, the choice of
 * index and the lookup of an installed version in dist-info folders. The PipInstallTest cases
 * create lab1 through the application's own command, then install from the loopback index and
 * inspect the recorded python calls, the files left behind and the errors.
 */
#include "features/environments/pip_installer.h"

#include "features/environments/lifecycle_fixture.h"
#include "support/conda_prefix.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;
using Kind = AppError::Kind;

TEST(PipArguments, AreTheAgreedLists) {
    EXPECT_THAT(conda::pip_install_args({"forge3d", "b"}, "https://index/simple"),
                ElementsAre("-m", "pip", "install", "--no-input", "--no-user", "--disable-pip-version-check",
                            "--index-url", "https://index/simple", "forge3d", "b"));
    EXPECT_THAT(conda::pip_uninstall_args({"a"}),
                ElementsAre("-m", "pip", "uninstall", "-y", "--disable-pip-version-check", "a"));
    EXPECT_THAT(conda::pip_child_env("/s/Orbiquill"),
                ElementsAre(Pair("PYTHONNOUSERSITE", "1"), Pair("PIP_USER", "0"),
                            Pair("PIP_CACHE_DIR", "/s/Orbiquill/mamba/pip-cache"), Pair("PYTHONPATH", "")));
    const ScopedEnv unset("ORBIQUILL_PYPI_INDEX_URL", std::nullopt);
    // With the variable unset, the public index is the default.
    EXPECT_THAT(conda::pypi_index_url(), SucceedsWith(std::string("https://pypi.org/simple")));
    const ScopedEnv plain("ORBIQUILL_PYPI_INDEX_URL", "http://mirror.example/");
    // An unsuitable setting is an error that names the variable; it does not fall back to the
    // default index.
    EXPECT_THAT(conda::pypi_index_url(), FailsWith(IsError(Kind::Config, HasSubstr("ORBIQUILL_PYPI_INDEX_URL"))));
}

TEST(PipPackageVersion, FindsTheFirstDistributionByItsNormalisedName) {
    const TempDir dir;
    const CondaPrefix env(dir.path() / "lab1");
    env.dist_info("torch", "2.5.1+cu124");
    env.dist_info("Forge_3D", "0.4.0", "lib/python3.12/site-packages");
    // The names are tried in order: nothing is installed as pytorch, so torch answers, with its
    // local label kept.
    EXPECT_EQ(conda::find_pip_package_version(env.path(), {"pytorch", "torch"}), "2.5.1+cu124");
    // Case and the kind of separator do not matter, so Forge_3D is found as forge-3d, here in the
    // site-packages of another Python version.
    EXPECT_EQ(conda::find_pip_package_version(env.path(), {"forge-3d"}), "0.4.0");
    // A separator still counts as one: forge-3d and forge3d are different names.
    EXPECT_EQ(conda::find_pip_package_version(env.path(), {"forge3d"}), std::nullopt);
    // Names with nothing left after normalising must match no distribution at all.
    EXPECT_EQ(conda::find_pip_package_version(env.path(), {"", "--"}), std::nullopt);
}

class PipInstallTest : public LifecycleTest {
protected:
    void SetUp() override {
        const Json payload{{"volumeName", "/"}, {"envName", "lab1"}, {"pythonVersion", "3.11"}};
        ASSERT_THAT(invoke("create_conda_environment_cmd", {{"payload", payload}}), Succeeds());
        // Creation goes on as a task after the command has returned, so the tests must wait for
        // its end before they use the prefix.
        ASSERT_EQ(await_event("conda-create-finished", "create-conda-env-lab1").at("status"), "finished");
    }

    const fs::path prefix = envs / "lab1";
};

TEST_F(PipInstallTest, InstallsWithTheEnvironmentsPipAndReportsItsErrors) {
    index.package("forge3d", "0.4.0");
    // An empty list succeeds without starting python or making the cache folder. This has to come
    // before the first real install, which does both.
    EXPECT_THAT(conda::install_pip_packages(prefix, root, {}), Succeeds());
    EXPECT_THAT(tools.calls("python"), IsEmpty());
    EXPECT_FALSE(fs::exists(root / "mamba/pip-cache"));

    EXPECT_THAT(conda::install_pip_packages(prefix, root, {"forge3d"}), Succeeds());
    EXPECT_EQ(conda::find_pip_package_version(prefix, {"forge3d"}), "0.4.0");
    EXPECT_TRUE(fs::is_directory(root / "mamba/pip-cache"));
    const auto calls = tools.calls("python");
    // One call in total: looking up the version above reads files and starts no python.
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].env.at("PYTHONPATH"), "");

    // The index does not know this package; pip's own error text must reach the caller inside the
    // Conda error.
    const auto missing = conda::install_pip_packages(prefix, root, {"nosuch"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), Kind::Conda);
    EXPECT_THAT(missing.error().detail(),
                HasSubstr("pip install 失败: python: ERROR: Could not find a version that satisfies the requirement "
                          "nosuch (from versions: none)\nERROR: No matching distribution found for nosuch\n"));

    EXPECT_THAT(conda::install_pip_packages(envs / "none", root, {"forge3d"}),
                FailsWith(IsError(Kind::Conda, "未找到环境内 Python: " + (envs / "none").string())));
}

TEST_F(PipInstallTest, APipCacheThatCannotBeMadeDoesNotStopTheInstall) {
    index.package("forge3d", "0.4.0");
    // A plain file now stands where the cache folder belongs, so the folder cannot be created.
    put_file(root / "mamba/pip-cache", "in the way");
    EXPECT_THAT(
        conda::ensure_pip_cache_dir(root),
        FailsWith(IsError(Kind::Io, HasSubstr("无法创建 pip 缓存目录 " + (root / "mamba/pip-cache").string()))));
    // The same failure inside an install is not passed on: the packages matter more than the
    // cache.
    EXPECT_THAT(conda::install_pip_packages(prefix, root, {"forge3d"}), Succeeds());
}

}  // namespace
}  // namespace orbiquill::test
