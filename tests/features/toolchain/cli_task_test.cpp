#include "features/toolchain/cli_task.h"

#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using testing::Not;
using testing::Pair;

// Matches the whole error reply, an object built from the error's code and text. Arguments that
// fail to decode are answered with a plain string instead, so those tests use FailsWith directly.
auto RejectsWith(const AppError& error) {
    return FailsWith(testing::Eq(Json{{"success", false}, {"code", error.code()}, {"message", error.fmt_display()}}));
}

class TaskCommandsTest : public AppTest {
protected:
    TaskCommandsTest() {
        start();
        tools.place(micromamba);
    }

    // Starts "micromamba --version" as the task "t", with these arguments changed.
    Reply start_task(const Json& changes = Json::object()) {
        // A changed key replaces its default entirely: passing "args" drops "--version" rather
        // than adding to it.
        Json args{{"taskId", "t"}, {"tool", "micromamba"}, {"args", {"--version"}}};
        args.update(changes);
        // Without this, a second start in one test would find the two lifecycle events of the
        // first, and await_end could return before the new task has ended.
        events.clear();
        return invoke("start_cli_task", args);
    }

    // The status with which the task ends.
    std::string await_end(const std::string& task_id = "t") {
        // Two lifecycle events mean start and end. The id must also have left the registry, or the
        // next start under the same id could be refused as already running.
        EXPECT_TRUE(eventually([&] {
            return events.payloads("cli-task-lifecycle").size() == 2 &&
                   !app.state<executor::CliTaskRegistry>().is_registered(task_id);
        }));
        return events.payloads("cli-task-lifecycle").back().at("status");
    }

    void run_task(const Json& changes = Json::object()) {
        ASSERT_THAT(start_task(changes), Succeeds());
        ASSERT_EQ(await_end(), "finished");
    }

    void start_hanging_task(Json changes = Json::object()) {
        changes["args"] = {"create", "-p", home.path() / "env", "standin-hang"};
        ASSERT_THAT(start_task(changes), Succeeds());
        // Waits until the process has really printed its line, so that a later stop or clock step
        // meets a running task. The count is tested first, which keeps last_line from reading an
        // empty recorder.
        ASSERT_TRUE(eventually([this] { return events.all().size() > 2 && last_line() == "hanging"; }));
    }

    std::string last_line() const { return events.payloads("cli-stream-log").back().at("text"); }

    void configure(const std::function<void(config::AppSettings&)>& change) {
        ASSERT_THAT(app.state<config::GlobalConfigState>().update(change), Succeeds());
    }

    StandIns tools;
    // The place where the app looks for its own micromamba; a test below removes the file and gets
    // the "not ready" error.
    fs::path micromamba = home.data_root() / "mamba/bin/micromamba";
};

TEST_F(TaskCommandsTest, RunsMicromambaWithItsRootAndTheDefaultEnvironment) {
    configure([](auto& settings) { settings.conda.default_environment = " lab "; });
    // The id comes back with its spaces and is registered that way, whereas the environment name
    // is trimmed to "lab". The tool "conda" is served by micromamba, as the recorded calls show.
    EXPECT_THAT(start_task({{"taskId", " t "}, {"tool", "conda"}, {"cwd", home.path()}}),
                SucceedsWith(IsJson(R"({"task_id":" t "})")));
    EXPECT_EQ(await_end(" t "), "finished");
    EXPECT_EQ(last_line(), "2.3.0");

    // Blank settings count as unset: the second call carries no CONDA_DEFAULT_ENV, and its blank
    // "cwd" falls back to the folder of the test process.
    configure([](auto& settings) { settings.conda.default_environment = " "; });
    run_task({{"cwd", " "}, {"timeoutSecs", nullptr}});

    const auto calls = tools.calls("micromamba");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].args, ElementsAre("--version"));
    EXPECT_THAT(calls[0].env, Contains(Pair("MAMBA_ROOT_PREFIX", (home.data_root() / "mamba").string())));
    EXPECT_THAT(calls[0].env, Contains(Pair("CONDA_DEFAULT_ENV", "lab")));
    EXPECT_EQ(calls[0].cwd, home.path());
    EXPECT_THAT(calls[1].env, Not(Contains(Key("CONDA_DEFAULT_ENV"))));
    EXPECT_EQ(calls[1].cwd, fs::current_path());
}

TEST_F(TaskCommandsTest, MicromambaCreatesAndEditsAnEnvironment) {
    const auto prefix = home.path() / "lab";
    // Each run ends before the next begins, so the three edits build on each other: numpy arrives
    // here and leaves in the third run, and "gdal>=3.8" is recorded as 3.8.0.
    run_task({{"args", {"create", "-y", "-p", prefix, "-c", "conda-forge", "numpy", "python=3.12"}}});
    run_task({{"args", {"install", "-y", "-p", prefix, "gdal>=3.8"}}});
    run_task({{"args", {"remove", "-y", "-p", prefix, "numpy"}}});

    EXPECT_THAT(names_in(prefix / "conda-meta"),
                ElementsAre("gdal-3.8.0-standin_0.json", "history", "python-3.12.0-standin_0.json"));
    EXPECT_THAT(names_in(prefix / "lib/python3.12/site-packages"), ElementsAre("gdal"));
}

TEST_F(TaskCommandsTest, RunsTheConfiguredGcloudWithTheProjectAndAccount) {
    tools.place(home.path() / "sdk/gcloud");
    // The link's own file name lacks "gcloud", yet no warning is expected below, so the name that
    // counts is that of the file it leads to. The relative target is resolved from the folder of
    // the link.
    fs::create_symlink("sdk/gcloud", home.path() / "link");
    configure([this](auto& settings) {
        settings.gcloud = {.executable_path = " " + (home.path() / "link").string() + " ", .current_project = " geo "};
    });
    // The tool may also be written as an object with a null value; the same object with 1 in it is
    // refused when the arguments are decoded.
    run_task({{"tool", {{"gcloud", nullptr}}}});

    const auto env = tools.calls("gcloud").at(0).env;
    EXPECT_THAT(env, Contains(Pair("CLOUDSDK_CORE_PROJECT", "geo")));
    EXPECT_THAT(env, Not(Contains(Key(testing::AnyOf("CLOUDSDK_CORE_ACCOUNT", "CLOUDSDK_CONFIG")))));
    EXPECT_EQ(log.count("[WARN]"), 0u);

    // Assigning the whole struct resets the project set above. An executable with an unexpected
    // name is only warned about and still runs, so its call is recorded under "micromamba".
    configure([this](auto& settings) { settings.gcloud = {.executable_path = micromamba, .active_account = "a@b"}; });
    run_task({{"tool", "gcloud"}});
    EXPECT_THAT(tools.calls("micromamba").at(0).env, Contains(Pair("CLOUDSDK_CORE_ACCOUNT", "a@b")));
    EXPECT_EQ(log.count("[WARN] gcloud 路径文件名未包含预期关键字，仍允许执行: " + micromamba.string()), 1u);
}

TEST_F(TaskCommandsTest, RefusesArgumentsThatDoNotDecode) {
    const std::tuple<std::string, Json, std::string> cases[] = {
        {"tool", "bash", "unknown variant `bash`, expected one of `conda`, `micromamba`, `gcloud`"},
        {"tool", {{"gcloud", 1}}, "invalid type: map, expected enum CliTool"},
        {"tool", Json::object(), "invalid type: map, expected enum CliTool"},
        {"timeoutSecs", -1, "invalid value: integer `-1`, expected u64"},
        {"timeoutSecs", 1.5, "invalid type: floating point `1.5`, expected u64"},
    };
    for (const auto& [key, value, reason] : cases) {
        EXPECT_THAT(start_task({{key, value}}),
                    FailsWith("invalid args `" + key + "` for command `start_cli_task`: " + reason));
    }
}

TEST_F(TaskCommandsTest, RefusesWhatCannotRunAndStartsNothing) {
    // The ideographic space counts as blank too, so this id is empty after trimming.
    EXPECT_THAT(start_task({{"taskId", " \u3000"}}), RejectsWith(AppError::config("task_id 不能为空")));
    // An existing file is no working folder and gets the same message as a missing one.
    EXPECT_THAT(start_task({{"cwd", micromamba}}),
                RejectsWith(AppError::config("工作目录不存在: " + micromamba.string())));

    // The cases run from blank to relative to an absolute path that exists but is a folder. "/usr"
    // is reported as a missing executable.
    const std::pair<std::string, AppError> gcloud_paths[] = {
        {" ", AppError::gcloud("未配置 gcloud 可执行路径，请先在设置中填写")},
        {"bin/gcloud", AppError::config("gcloud 路径必须是绝对路径: bin/gcloud")},
        {"/usr", AppError::config("gcloud 可执行文件不存在: /usr")},
    };
    for (const auto& [path, error] : gcloud_paths) {
        configure([&path = path](auto& settings) { settings.gcloud.executable_path = path; });
        EXPECT_THAT(start_task({{"tool", "gcloud"}}), RejectsWith(error));
    }

    fs::remove(micromamba);
    // Both the tool and the folder are missing here; the error names the tool, which is therefore
    // looked up first.
    EXPECT_THAT(start_task({{"cwd", "/missing"}}),
                RejectsWith(AppError::conda("内置 micromamba 未就绪，请先完成欢迎页环境安装")));
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_THAT(invoke("stop_cli_task", {{"taskId", "t"}}), RejectsWith(AppError::task_not_found("t")));
}

TEST_F(TaskCommandsTest, ARunningIdIsRefusedUntilItIsStopped) {
    start_hanging_task();
    // The id alone decides, although tool and arguments differ from the running task. The call
    // goes through invoke because start_task would clear the start event that await_end counts.
    EXPECT_THAT(invoke("start_cli_task", {{"taskId", "t"}, {"tool", "conda"}, {"args", Json::array()}}),
                RejectsWith(AppError::task_already_running("t")));

    EXPECT_THAT(invoke("stop_cli_task", {{"taskId", "t"}}), SucceedsWith(IsJson("null")));
    EXPECT_EQ(await_end(), "cancelled");
    EXPECT_FALSE(is_running(tools.calls("micromamba").at(0).pid));
    run_task();
}

TEST_F(TaskCommandsTest, TheLimitIsAnHourUnlessTheCallSaysOtherwise) {
    FakeClock clock;
    // Moves the fake clock, then gives the task 150 ms of real time to end. True means that no
    // second lifecycle event came.
    const auto survives = [&](std::chrono::seconds time) {
        clock.advance(time);
        return !eventually([this] { return events.payloads("cli-task-lifecycle").size() == 2; }, 150ms);
    };
    // Null stands for the default of 3600 s. With 5, the task must outlive 4 s and end as
    // "timeout" once the fifth second has passed.
    for (const auto& [timeout, limit] : {std::pair(Json(), 3600s), {Json(5), 5s}}) {
        start_hanging_task({{"timeoutSecs", timeout}});
        EXPECT_TRUE(survives(limit - 1s));
        clock.advance(1s);
        EXPECT_EQ(await_end(), "timeout");
    }
    // Zero switches the limit off. The two huge values must behave alike and not wrap round to a
    // deadline that has already passed.
    for (const std::uint64_t endless : {0ul, UINT64_MAX / 2, UINT64_MAX}) {
        start_hanging_task({{"timeoutSecs", endless}});
        EXPECT_TRUE(survives(10'000h));
        EXPECT_THAT(invoke("stop_cli_task", {{"taskId", "t"}}), Succeeds());
        EXPECT_EQ(await_end(), "cancelled");
    }
    // No job may outlive the clock.
    EXPECT_TRUE(app.runtime().shutdown(kPatience));
}

}  // namespace
}  // namespace orbiquill::test
