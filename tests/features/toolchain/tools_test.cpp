#include "features/toolchain/tools.h"

#include <future>

#include "sandbox/locations.h"
#include "support/fake_clock.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::Pair;

class WelcomeToolsTest : public testing::Test {
protected:
    Result<> verify() const { return welcome::verify_gcloud_cli(root, {}); }

    void install() const {
        tools.place(python);
        tools.place(gcloud);
    }

    TempHome home;
    StandIns tools;
    fs::path root = home.data_root();
    fs::path python = root / "env/bin/python";
    fs::path gcloud = root / "google-cloud-sdk/bin/gcloud";
};

TEST_F(WelcomeToolsTest, TheDataRootFollowsTheUsersFolders) {
    EXPECT_EQ(sandbox::resolve_data_root(), root);
    // Each override lasts to the end of the test, so the last check runs with HOME unset and
    // XDG_DATA_HOME set.
    const ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(sandbox::resolve_data_root(), "./Orbiquill");
    const ScopedEnv data_home("XDG_DATA_HOME", "/data");
    EXPECT_EQ(sandbox::resolve_data_root(), "/data/Orbiquill");
}

TEST_F(WelcomeToolsTest, DecodedOutputIsRepairedAndTrimmed) {
    // The invalid byte turns into U+FFFD and is kept, while the ideographic space before it and
    // the blank and newline at the end are trimmed.
    EXPECT_EQ(welcome::decode_trimmed_output("\u3000\xff ok \n"), "\uFFFD ok");
}

TEST_F(WelcomeToolsTest, MissingToolsAreNamedAndNothingIsCreated) {
    const auto no_python = AppError::conda("未找到 Python 沙箱: " + python.string());
    const auto no_gcloud = AppError::gcloud("未找到 gcloud: " + gcloud.string());
    // With both tools missing, the self-check names python but the command builder names gcloud,
    // so the two look in a different order.
    EXPECT_THAT(verify(), FailsWith(no_python));
    EXPECT_THAT(welcome::new_gcloud_command(root), FailsWith(no_gcloud));

    tools.place(gcloud);
    // A folder at the interpreter's path does not count as an interpreter.
    fs::create_directories(python);
    EXPECT_THAT(welcome::new_gcloud_command(root), FailsWith(no_python));
    EXPECT_FALSE(fs::exists(root / "gcloud-config"));
}

TEST_F(WelcomeToolsTest, TheSelfCheckRunsGcloudWithItsPrivateSettings) {
    install();
    ASSERT_THAT(verify(), Succeeds());

    const auto call = tools.calls("gcloud").at(0);
    EXPECT_THAT(call.args, testing::ElementsAre("--version"));
    EXPECT_THAT(call.env, Contains(Pair("CLOUDSDK_CONFIG", (root / "gcloud-config").string())));
    EXPECT_THAT(call.env, Contains(Pair("CLOUDSDK_PYTHON", python.string())));
    EXPECT_TRUE(fs::is_directory(root / "gcloud-config"));
}

TEST_F(WelcomeToolsTest, AFailedSelfCheckIsExplainedByWhatThereIs) {
    install();
    // The message uses what the tool printed, and the exit code only if it printed nothing.
    const std::array<const char*, 3> cases[] = {
        // Standard error wins over the version that gcloud has printed by then.
        {"ORBIQUILL_STANDIN_PYTHON", "fail", "gcloud --version 失败: python: failing as requested"},
        {"ORBIQUILL_STANDIN_GCLOUD", "fail-stdout", "gcloud --version 失败: gcloud: failing as requested"},
        {"ORBIQUILL_STANDIN_GCLOUD", "fail-silently", "gcloud --version 失败，退出码: Some(1)"},
    };
    for (const auto& [variable, mode, detail] : cases) {
        const ScopedEnv misbehaviour(variable, mode);
        EXPECT_THAT(verify(), FailsWith(AppError::gcloud(detail)));
    }
    // Comes last because it takes the execute right away, so gcloud can no longer be started at
    // all.
    fs::permissions(gcloud, fs::perms::owner_read);
    EXPECT_THAT(verify(), FailsWith(AppError::gcloud("启动 gcloud 失败: Permission denied")));
}

TEST_F(WelcomeToolsTest, AHungSelfCheckIsKilledAtItsLimit) {
    install();
    const ScopedEnv misbehaviour("ORBIQUILL_STANDIN_GCLOUD", "hang");
    FakeClock clock;
    auto result = std::async(std::launch::async, [this] { return verify(); });
    // The clock may move only after gcloud has started, so that the limit hits a running process.
    EXPECT_TRUE(eventually([this] { return !tools.calls("gcloud").empty(); }));

    clock.advance(welcome::kSelfCheckLimit);
    EXPECT_THAT(result.get(), FailsWith(AppError::task_timeout("gcloud --version")));
    EXPECT_FALSE(is_running(tools.calls("gcloud").at(0).pid));
}

}  // namespace
}  // namespace orbiquill::test
