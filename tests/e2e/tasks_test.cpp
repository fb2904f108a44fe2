#include <signal.h>

#include "overrides.h"
#include "support/headless.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

Reply start_micromamba(Headless& host, const std::vector<std::string>& args) {
    return host.call("start_cli_task", {{"taskId", "t"}, {"tool", "micromamba"}, {"args", args}});
}

Json await_end(Headless& host) {
    return host.await_event("cli-task-lifecycle", [](const Json& event) { return event.at("status") != "started"; });
}

class TasksEndToEndTest : public testing::Test {
protected:
    // Returns the id of the task's process.
    int start_hanging_task(Headless& host) const {
        tools.place(home.data_root() / "mamba/bin/micromamba");
        EXPECT_THAT(start_micromamba(host, {"create", "-p", home.path() / "env", "standin-hang"}), Succeeds());
        host.await_event("cli-stream-log", [](const Json& line) { return line.at("text") == "hanging"; });
        return tools.calls("micromamba").at(0).pid;
    }

    TempHome home;
    StandIns tools;
};

TEST_F(TasksEndToEndTest, AFreshMachineInstallsTheToolchainAndRunsATaskWithIt) {
    const ToolchainServer server;
    Headless host;
    EXPECT_EQ(host.call("check_welcome_environment").value().at("isEnvExists"), false);
    ASSERT_THAT(host.call("ensure_welcome_environment_cmd"), Succeeds());
    EXPECT_EQ(host.call("check_welcome_environment").value().at("isEnvExists"), true);

    ASSERT_THAT(start_micromamba(host, {"--version"}), Succeeds());
    EXPECT_THAT(await_end(host), IsJson(R"({"task_id":"t","status":"finished","exit_code":0,"message":null})"));
}

TEST_F(TasksEndToEndTest, StopWithoutItsCamelCaseKeyIsRejectedAndNothingIsLogged) {
    Headless host;
    ASSERT_THAT(host.call("get_app_version"), Succeeds());
    const auto log_before = file_content(home.log_file());

    for (const Json& args : {Json::object(), Json{{"task_id", "a"}}}) {
        EXPECT_THAT(host.call("stop_cli_task", args), FailsWith("invalid args `taskId` for command `stop_cli_task`: "
                                                                "command stop_cli_task missing required key taskId"));
    }
    EXPECT_EQ(file_content(home.log_file()), log_before);
}

TEST_F(TasksEndToEndTest, TheDefaultLimitCanBeShortened) {
    tools.place(home.data_root() / "mamba/bin/micromamba");
    const ScopedEnv limit(overrides::kDefaultStepTimeout.variable, "1"), mode("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    Headless host;

    ASSERT_THAT(start_micromamba(host, {"--version"}), Succeeds());
    EXPECT_EQ(await_end(host).at("status"), "timeout");
}

TEST_F(TasksEndToEndTest, AnOrderlyExitKillsRunningChildren) {
    Headless host;
    const int child = start_hanging_task(host);

    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(is_running(child));
}

TEST_F(TasksEndToEndTest, ATerminationSignalKillsRunningChildren) {
    Headless host;
    const int child = start_hanging_task(host);

    kill(host.process().pid(), SIGTERM);
    EXPECT_EQ(host.process().wait(), 128 + SIGTERM);
    host.finish();
    EXPECT_TRUE(eventually([child] { return !is_running(child); }));
}

}  // namespace
}  // namespace orbiquill::test
