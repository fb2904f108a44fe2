#include <future>

#include "features/toolchain/commands.h"
#include "sandbox/sandbox_lock.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;
using testing::StartsWith;
using Kind = AppError::Kind;

class WelcomeInstallTest : public AppTest {
protected:
    // Clears the events first, so fractions covers this run alone. Calling the function directly
    // keeps the typed error, which invoke would turn into JSON.
    Result<welcome::WelcomeEnvInitResult> install() {
        events.clear();
        return welcome::ensure_welcome_environment_cmd(app);
    }

    // Runs on its own thread, because the caller has to release a lock, move the clock or shut
    // down while it blocks. Unlike install, it leaves the recorded events alone. std::ref is
    // needed because std::async copies its arguments.
    auto install_in_background() {
        return std::async(std::launch::async, welcome::ensure_welcome_environment_cmd, std::ref(app));
    }

    std::vector<double> fractions() const {
        std::vector<double> values;
        for (const auto& payload : events.payloads("welcome-env-progress")) values.push_back(payload.at("progress"));
        return values;
    }

    // The expected progress follows from "exists": 1.0 or 0.0. Paths left out are expected as
    // null, which is also how the mere check answers for a complete installation.
    auto AnswersWith(bool exists, bool already_installed, const char* message, Json gcloud_path = {},
                     Json python_path = {}) const {
        return SucceedsWith(IsJson(json::to_compact({{"isEnvExists", exists},
                                                     {"alreadyInstalled", already_installed},
                                                     {"progress", exists ? 1.0 : 0.0},
                                                     {"message", message},
                                                     {"dataDir", root},
                                                     {"gcloudPath", gcloud_path},
                                                     {"pythonPath", python_path}})));
    }

    StandIns tools;
    ToolchainServer server;
    // Must stay ahead of python and gcloud, whose initialisers use it; members are initialised in
    // the order of declaration.
    fs::path root = home.data_root();
    fs::path python = root / "env/bin/python";
    fs::path gcloud = root / "google-cloud-sdk/bin/gcloud";
};

TEST_F(WelcomeInstallTest, InstallsEverythingIntoAnEmptyDataRoot) {
    EXPECT_THAT(invoke("ensure_welcome_environment_cmd"),
                AnswersWith(true, false, "本地研究环境安装并自检成功", gcloud, python));

    // The full sequence of a first run. A piece that is already there drops its steps: 0.05 and
    // 0.15 for micromamba, 0.40 for the sandbox, 0.48 and 0.52 for the SDK. Only the last report
    // says that the environment exists.
    const std::pair<double, const char*> reports[] = {
        {0.0, "正在检测本地研究环境…"},
        {0.05, "正在下载 Micromamba…"},
        {0.15, "正在解压 Micromamba…"},
        {0.35, "正在安装 Micromamba…"},
        {0.40, "正在创建 Python 沙箱环境（可能需要几分钟）…"},
        {0.45, "Python 沙箱创建完成"},
        {0.48, "正在下载 Google Cloud SDK…"},
        {0.52, "正在解压 Google Cloud SDK…"},
        {0.55, "Google Cloud SDK 安装完成"},
        {0.85, "正在启动环境自检…"},
        {1.0, "环境自检通过，一切就绪"},
    };
    std::vector<Json> expected;
    for (const auto& [fraction, message] : reports) {
        expected.push_back({{"progress", fraction}, {"message", message}, {"isEnvExists", fraction == 1.0}});
    }
    EXPECT_EQ(events.payloads("welcome-env-progress"), expected);
    EXPECT_THAT(log.lines(), Contains("[welcome_env][INFO] 5% — 正在下载 Micromamba… (exists=false)"));

    const auto create = tools.calls("micromamba").at(0);
    // "--override-channels" keeps configured channels out, so packages come from conda-forge
    // alone.
    EXPECT_THAT(create.args, ElementsAre("create", "-y", "-p", (root / "env").string(), "python=3.11", "-c",
                                         "conda-forge", "--override-channels"));
    EXPECT_THAT(create.env, Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())));
    EXPECT_THAT(names_in(root), ElementsAre("env", "gcloud-config", "google-cloud-sdk", "mamba", "tmp"));
    // The download folder stays, but nothing may be left in it after a success.
    EXPECT_THAT(names_in(root / "tmp"), IsEmpty());
}

TEST_F(WelcomeInstallTest, AWorkingToolchainIsLeftAsItIs) {
    ASSERT_THAT(install(), Succeeds());
    // Kept for comparison: an equal request list after the second run proves that nothing was
    // fetched again.
    const auto requests = server.requests();
    events.clear();

    EXPECT_THAT(invoke("ensure_welcome_environment_cmd"),
                AnswersWith(true, true, "本地研究环境已存在，跳过安装", gcloud, python));
    EXPECT_THAT(fractions(), ElementsAre(0.0, 1.0));
    EXPECT_EQ(server.requests(), requests);
}

TEST_F(WelcomeInstallTest, TheCheckInstallsAndCreatesNothingAndTakesNoLock) {
    // The test itself holds the lock, so a check that tried to take it would never return.
    auto guard = sandbox::SANDBOX_WRITE_LOCK.lock();
    EXPECT_THAT(invoke("check_welcome_environment"), AnswersWith(false, false, "尚未安装本地研究环境"));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_THAT(server.requests(), IsEmpty());

    // The installation below needs the lock, so it has to be released first.
    guard.reset();
    ASSERT_THAT(install(), Succeeds());
    EXPECT_THAT(invoke("check_welcome_environment"), AnswersWith(true, true, "本地研究环境已就绪"));
}

TEST_F(WelcomeInstallTest, PresentPiecesAreSkippedEvenWhenTheSelfCheckFails) {
    ASSERT_THAT(install(), Succeeds());
    // Set after the first installation, whose own self-check has to pass.
    const ScopedEnv mode("ORBIQUILL_STANDIN_GCLOUD", "fail");

    EXPECT_THAT(install(), FailsWith(AppError::gcloud("gcloud --version 失败: gcloud: failing as requested")));
    // No download or creation step appears, and 1.0 is missing because the run ends in the
    // self-check.
    EXPECT_THAT(fractions(), ElementsAre(0.0, 0.35, 0.45, 0.55, 0.85));
}

TEST_F(WelcomeInstallTest, ADataRootThatCannotBeCreatedIsAConfigurationError) {
    // A regular file stands where the folder should go, so creating the data root must fail.
    put_file(root, "");
    EXPECT_THAT(install(),
                FailsWith(IsError(Kind::Config, StartsWith("无法创建 Orbiquill 数据目录 " + root.string()))));
}

TEST_F(WelcomeInstallTest, ABadMicromambaDownloadInstallsNothing) {
    const auto path = ToolchainServer::kMicromambaPath;
    // Large enough that cutting the uncompressed archive at 3000 bytes falls inside the program: a
    // 512-byte tar header and 5000 bytes of content come to 5512.
    const auto tool = TarEntry::program("bin/micromamba", std::string(5000, 'x'));
    // In turn: an HTTP error, a body that is no archive, an entry pointing outside the target, a
    // truncated archive, and a sound archive without the program. The HTTP error alone is of kind
    // Io.
    const std::tuple<LoopbackServer::Response, Kind, std::string> cases[] = {
        {{.status = 404}, Kind::Io, "下载失败 (" + server.url(path) + "): The requested URL returned error: 404"},
        {{.body = "<html>"}, Kind::Conda, "解压 Micromamba 归档失败"},
        {{.body = make_tar({TarEntry::file("../evil", ""), tool})}, Kind::Conda, "解压 Micromamba 归档失败"},
        {{.body = make_tar({tool}, Compression::None).substr(0, 3000)}, Kind::Conda, "解压 Micromamba 归档失败"},
        {{.body = make_tar({TarEntry::file("info/about", "")})}, Kind::Conda, "解压后未找到 micromamba 可执行文件"},
    };
    for (const auto& [response, kind, detail] : cases) {
        server.serve(path, {response});
        EXPECT_THAT(install(), FailsWith(IsError(kind, detail)));
        // Nothing may remain here, or the next case would take micromamba for installed and never
        // fetch its own body.
        EXPECT_THAT(names_in(root / "mamba/bin"), IsEmpty());
    }
    EXPECT_FALSE(fs::exists(root / "evil"));
}

TEST_F(WelcomeInstallTest, ABadCloudSdkDownloadIsFetchedAgainByTheNextRun) {
    const auto path = ToolchainServer::kCloudSdkPath;
    // A complete SDK with the bad entry last, so the entries ahead of it are sound. Even so, the
    // run must fail and the next one must download again.
    auto hostile = ToolchainServer::cloud_sdk_entries();
    hostile.push_back(TarEntry::file("../evil", ""));
    const std::pair<std::string, std::string> cases[] = {
        {"<html>", "打开 Google Cloud SDK zip 失败: "},
        {make_tar({TarEntry::file("other", "")}), "安装后未找到 gcloud: " + gcloud.string()},
        {make_tar(hostile, Compression::None).substr(0, 3000), "读取 zip 条目失败: "},
        {make_tar(hostile), "zip 条目路径非法"},
    };
    for (const auto& [body, detail] : cases) {
        server.serve(path, {{.body = body}});
        EXPECT_THAT(install(), FailsWith(IsError(Kind::GCloud, StartsWith(detail))));
    }
    EXPECT_FALSE(fs::exists(root.parent_path() / "evil"));

    // The body is a tar here too, although the messages speak of zip. The fractions below show
    // that micromamba and the sandbox are kept from the failed runs, while the SDK is fetched
    // anew.
    server.serve(path, {{.body = make_tar(ToolchainServer::cloud_sdk_entries())}});
    EXPECT_THAT(install(), Succeeds());
    EXPECT_THAT(fractions(), ElementsAre(0.0, 0.35, 0.45, 0.48, 0.52, 0.55, 0.85, 1.0));
}

TEST_F(WelcomeInstallTest, AFailedSandboxIsRebuiltByTheNextRun) {
    // The failing micromamba has already linked the interpreter.
    const std::pair<const char*, std::string> cases[] = {
        {"no-python", "环境创建完成但未找到 Python: " + python.string()},
        {"fail", "micromamba create 失败，退出码: Some(1)"},
    };
    for (const auto& [mode, detail] : cases) {
        const ScopedEnv misbehaviour("ORBIQUILL_STANDIN_MICROMAMBA", mode);
        EXPECT_THAT(install(), FailsWith(AppError::conda(detail)));
    }
    // Leaves only the final run's lines to count. That run finds what the "fail" case left behind,
    // so an interpreter alone does not make a sandbox complete.
    log.clear();

    EXPECT_THAT(install(), Succeeds());
    // One call for each failing case and one for the rebuild.
    EXPECT_THAT(tools.calls("micromamba"), SizeIs(3));
    EXPECT_EQ(log.count("[WARN] 发现不完整的 Python 沙箱 " + (root / "env").string() + "，正在清理后重建"), 1u);
}

TEST_F(WelcomeInstallTest, AHungMicromambaIsKilledAtItsLimitAndItsLockIsLookedAtNextTime) {
    {
        const ScopedEnv misbehaviour("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
        // Declared before the future, so it is destroyed after it. A future from std::async waits
        // in its destructor, and the installation thus never outlives the clock.
        FakeClock clock;
        auto result = install_in_background();
        EXPECT_TRUE(eventually([this] { return is_file(python); }));
        clock.advance(welcome::kSandboxCreationLimit);
        EXPECT_THAT(result.get(), FailsWith(AppError::task_timeout("micromamba create")));
    }
    EXPECT_FALSE(is_running(tools.calls("micromamba").at(0).pid));

    EXPECT_THAT(install(), Succeeds());
    EXPECT_EQ(log.count("pkgs.lock"), 1u);
}

TEST_F(WelcomeInstallTest, InstallationsWaitForTheSandboxLockAndOnlyTheFirstInstalls) {
    auto guard = sandbox::SANDBOX_WRITE_LOCK.lock();
    auto first = install_in_background();
    // The second installation starts only once the first is queued, which fixes who gets the lock
    // first.
    EXPECT_TRUE(eventually([] { return sandbox::SANDBOX_WRITE_LOCK.waiting() == 1; }));
    auto second = install_in_background();
    EXPECT_TRUE(eventually([] { return sandbox::SANDBOX_WRITE_LOCK.waiting() == 2; }));
    // Progress is reported only after the lock is taken, so waiting installations stay silent.
    EXPECT_THAT(events.all(), IsEmpty());

    guard.reset();
    EXPECT_FALSE(first.get().value().already_installed);
    // The second looks at the data root after its wait, finds the work done and skips it.
    EXPECT_TRUE(second.get().value().already_installed);
}

TEST_F(WelcomeInstallTest, TheApplicationsExitEndsAnInstallation) {
    const ScopedEnv misbehaviour("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    auto result = install_in_background();
    EXPECT_TRUE(eventually([this] { return is_file(python); }));

    EXPECT_TRUE(app.runtime().shutdown(kPatience));
    EXPECT_THAT(result.get(), FailsWith(AppError::task_cancelled("micromamba create")));
    // Cancelling removes the half-built sandbox, whereas a micromamba that fails by itself leaves
    // one for the next run to clear.
    EXPECT_FALSE(is_file(python));
}

}  // namespace
}  // namespace orbiquill::test
