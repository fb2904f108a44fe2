/*
 * Checks which conda environment is reported as activated for a volume. The sources tried here are
 * the process's CONDA_PREFIX, the environment name in its variables, the setting, and a marker
 * file in the volume's sandbox, and the result names the source that served. Most tests pass the
 * variables in as a map, so the shell that runs them has no influence. The last test goes through
 * the command and therefore clears the real variables first.
 */
#include "features/discovery/detect_activated_conda.h"

#include "support/app_fixture.h"
#include "support/odd_files.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using conda::ActivatedCondaResult;
using conda::ProcessEnvironment;

// The parent folder must be called "envs" in exactly that case, and a slash at the end changes
// nothing. Any other place gives "base".
TEST(ActiveEnvironmentNames, ComeFromTheFolderInEnvsElseBase) {
    EXPECT_EQ(conda::env_name_from_prefix("/m/Orbiquill/envs/lab"), "lab");
    EXPECT_EQ(conda::env_name_from_prefix("/m/Orbiquill/envs/lab/"), "lab");
    EXPECT_EQ(conda::env_name_from_prefix("/opt/miniconda3"), "base");
    EXPECT_EQ(conda::env_name_from_prefix("/m/Envs/lab"), "base");
    // The byte FF is not valid UTF-8, so the folder's name cannot be used and "base" takes its
    // place.
    EXPECT_EQ(conda::env_name_from_prefix("/m/envs/\xFF"), "base");

    // Values are trimmed, so "  x " gives "x". A value that is blank after that, one that is not
    // UTF-8 and an unset variable all count as absent.
    const ProcessEnvironment environment{{"A", "  x "}, {"B", " \t"}, {"C", "\xFF"}};
    EXPECT_EQ(conda::read_env_var_nonempty(environment, "A"), "x");
    EXPECT_EQ(conda::read_env_var_nonempty(environment, "B"), std::nullopt);
    EXPECT_EQ(conda::read_env_var_nonempty(environment, "C"), std::nullopt);
    EXPECT_EQ(conda::read_env_var_nonempty(environment, "D"), std::nullopt);
}

// The data root on the system volume "/", and a stick with a sandbox of its own.
class ActiveEnvironment : public AppTest {
protected:
    ActiveEnvironment() {
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
    }

    // An environment: a folder with conda-meta.
    fs::path environment(const fs::path& prefix) const {
        fs::create_directories(prefix / "conda-meta");
        return prefix;
    }

    // With the defaults neither a setting nor a variable applies, so a test switches on just the
    // sources it names. Files on the stick still count.
    Result<ActivatedCondaResult> detect(const std::string& volume, const std::string& setting = "",
                                        const ProcessEnvironment& variables = {}) const {
        return conda::detect_activated_conda(volume, setting, variables);
    }

    // Builds the whole expected result, so a test compares the volume name and the flag along with
    // the name, prefix and source.
    ActivatedCondaResult hit(std::string name, const fs::path& prefix, std::string source) const {
        return {.volume_name = stick.string(),
                .is_activated = true,
                .env_name = std::move(name),
                .prefix = prefix.string(),
                .source = std::move(source)};
    }

    VolumeFixture fixture;
    const fs::path stick = fixture.folder("media/u/USB");
    const fs::path sandbox = stick / "Orbiquill";
};

TEST_F(ActiveEnvironment, TakesTheCondaPrefixOfThisProcessWhenItLiesOnTheVolume) {
    const auto lab = environment(stick / "work/envs/lab");
    // The reported name comes from CONDA_DEFAULT_ENV, trimmed, then from MAMBA_DEFAULT_ENV, and
    // last from the folder. The prefix lies outside the sandbox, as being on the volume is enough.
    EXPECT_THAT(detect(stick.string(), "", {{"CONDA_PREFIX", lab.string()}, {"CONDA_DEFAULT_ENV", " shell-name "}}),
                SucceedsWith(hit("shell-name", lab, "conda_prefix")));
    EXPECT_THAT(detect(stick.string(), "", {{"CONDA_PREFIX", lab.string()}, {"MAMBA_DEFAULT_ENV", "m"}}),
                SucceedsWith(hit("m", lab, "conda_prefix")));
    EXPECT_THAT(detect(stick.string(), "", {{"CONDA_PREFIX", lab.string()}}),
                SucceedsWith(hit("lab", lab, "conda_prefix")));
}

TEST_F(ActiveEnvironment, AsksTheNamedEnvironmentWhenTheCondaPrefixDoesNotServe) {
    const auto b = environment(sandbox / "envs/b");
    // Two prefixes that must be passed over: this one is an environment but lies on the system
    // volume, and "bare" lies on the stick but has no conda-meta. In both cases the name "b" leads
    // to the sandbox's own environment.
    const auto elsewhere = environment(home.data_root() / "envs/b");
    fs::create_directories(stick / "bare");
    for (const auto& prefix : {elsewhere, stick / "bare"}) {
        SCOPED_TRACE(prefix);
        EXPECT_THAT(detect(stick.string(), "", {{"CONDA_PREFIX", prefix.string()}, {"CONDA_DEFAULT_ENV", "b"}}),
                    SucceedsWith(hit("b", b, "conda_default_env")));
    }
}

TEST_F(ActiveEnvironment, LooksTheSettingUpInTheSandboxAndTheWelcomeEnvironment) {
    // Each step adds a candidate that goes before the last one: the data root's "env", then the
    // sandbox's "env", then "envs/base" in the sandbox. The first serves for the stick although it
    // lies on another volume.
    const auto welcome = environment(home.data_root() / "env");
    EXPECT_THAT(detect(stick.string(), " base "), SucceedsWith(hit("base", welcome, "settings")));
    const auto own = environment(sandbox / "env");
    EXPECT_THAT(detect(stick.string(), "base"), SucceedsWith(hit("base", own, "settings")));
    const auto in_envs = environment(sandbox / "envs/base");
    EXPECT_THAT(detect(stick.string(), "base"), SucceedsWith(hit("base", in_envs, "settings")));

    // Unlike the welcome environment, a named one in the data root does not serve for the stick.
    // It is found only when its own volume is asked for.
    environment(home.data_root() / "envs/lab");  // on the other volume only
    const auto none = detect(stick.string(), "lab");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->source, "none");
    const auto on_system = detect("/", "lab");
    ASSERT_TRUE(on_system);
    EXPECT_EQ(on_system->prefix, (home.data_root() / "envs/lab").string());
}

TEST_F(ActiveEnvironment, ReadsOnlyTheFirstLineOfTheMarker) {
    const auto lab = environment(sandbox / "envs/lab");
    // The first line ends in a carriage return and has spaces around the name, and trimming leaves
    // "lab".
    put_file(sandbox / ".active_env", " lab \r\nother\n");
    EXPECT_THAT(detect(stick.string()), SucceedsWith(hit("lab", lab, "active_env_file")));
    EXPECT_EQ(
        log.count("卷 " + stick.string() + " 激活环境 name=lab prefix=" + lab.string() + " source=active_env_file"),
        1u);

    // A blank first line means no name. The "lab" on the second line must not be used, although
    // that environment exists.
    put_file(sandbox / ".active_env", "  \nlab\n");
    EXPECT_THAT(detect(stick.string()),
                SucceedsWith(ActivatedCondaResult{.volume_name = stick.string(), .source = "none"}));
    EXPECT_EQ(log.count("卷 " + stick.string() + " 上未发现激活的 Conda 环境"), 1u);
}

TEST_F(ActiveEnvironment, NeverWaitsOnWhatLiesAtTheMarkersName) {
    environment(sandbox / "envs/lab");
    for (const auto& odd : odd_files()) {
        // Each round plants something else under the same name, so what the last round left has to
        // go first.
        fs::remove_all(sandbox / ".active_env");
        odd.plant(sandbox / ".active_env");
        EXPECT_THAT(detect(stick.string()),
                    SucceedsWith(ActivatedCondaResult{.volume_name = stick.string(), .source = "none"}))
            << odd;
    }
}

TEST_F(ActiveEnvironment, PutsTheCondaPrefixOfThatNameBeforeTheSandbox) {
    const auto prefix = environment(stick / "work/envs/x");
    environment(sandbox / "envs/x");
    const std::vector<fs::path> mount_paths{stick};
    // Both folders are called "x" and both are environments, so only the order of the lookup
    // decides. Without the variable the sandbox's folder is found, and "X" finds nothing, as case
    // counts.
    EXPECT_EQ(conda::find_named_env_dir("x", sandbox, mount_paths, stick.string(), {{"CONDA_PREFIX", prefix.string()}}),
              prefix);
    EXPECT_EQ(conda::find_named_env_dir("x", sandbox, mount_paths, stick.string(), {}), sandbox / "envs/x");
    EXPECT_EQ(conda::find_named_env_dir("X", sandbox, mount_paths, stick.string(), {}), std::nullopt);
}

TEST_F(ActiveEnvironment, RefusesABlankVolumeNameAndPassesOnScanErrors) {
    EXPECT_THAT(detect(" "), FailsWith(IsError(AppError::Kind::Conda, "卷名称不能为空")));
    // The error of the volume lookup comes through with its own kind and is not turned into a
    // Conda error.
    EXPECT_THAT(detect("/mnt/gone"), FailsWith(IsError(AppError::Kind::Other, "未找到名为 /mnt/gone 的物理卷")));
}

TEST_F(ActiveEnvironment, TheCommandTakesTheSettingAndAnArgumentOfEitherForm) {
    // The command reads the variables of the running process. One set in the shell that runs the
    // tests could otherwise be reported in place of the setting.
    ScopedEnv prefix("CONDA_PREFIX", std::nullopt);
    ScopedEnv name("CONDA_DEFAULT_ENV", std::nullopt);
    ScopedEnv mamba_name("MAMBA_DEFAULT_ENV", std::nullopt);
    start();
    const auto welcome = environment(home.data_root() / "env");  // the default setting is "base"
    const Json expected{{"volumeName", stick.string()},
                        {"isActivated", true},
                        {"envName", "base"},
                        {"prefix", welcome.string()},
                        {"source", "settings"}};
    EXPECT_THAT(invoke("detect_activated_conda_cmd", {{"args", {{"volumeName", stick.string()}}}}),
                SucceedsWith(expected));
    // The arguments may also come as an array in field order, but one with an element too many is
    // refused.
    EXPECT_THAT(invoke("detect_activated_conda_cmd", {{"args", Json::array({stick.string()})}}),
                SucceedsWith(expected));
    EXPECT_FALSE(invoke("detect_activated_conda_cmd", {{"args", Json::array({stick.string(), "x"})}}));
}

}  // namespace
}  // namespace orbiquill::test
