#include "executor/engine.h"

#include <signal.h>
#include <sys/wait.h>

#include <future>
#include <random>

#include "executor/events.h"
#include "support/app_fixture.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using executor::CliCommandSpec;
using std::chrono::steady_clock;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

CliCommandSpec shell(std::string script) {
    return {.task_id = "t", .program = "/bin/sh", .args = {"-c", std::move(script)}};
}

Event lifecycle(const char* status, Json exit_code, Json message) {
    return {"cli-task-lifecycle",
            {{"task_id", "t"}, {"status", status}, {"exit_code", exit_code}, {"message", message}}};
}

Event progress(double fraction, const char* message) {
    return {"cli-task-progress", {{"taskId", "t"}, {"progress", fraction}, {"message", message}}};
}

Event line(const char* text, const char* stream = "stdout") {
    return {"cli-stream-log", {{"task_id", "t"}, {"stream_type", stream}, {"text", text}}};
}

class EngineTest : public AppTest {
protected:
    std::future<Result<std::int32_t>> launch(std::vector<CliCommandSpec> steps) {
        events.clear();
        return std::async(std::launch::async, [this, steps, task = registry.register_task("t").value()]() mutable {
            const auto result = executor::run_cli_sequence(app, steps, task);
            EXPECT_FALSE(registry.is_registered("t"));
            return result;
        });
    }

    Result<std::int32_t> run(std::vector<CliCommandSpec> steps) { return launch(std::move(steps)).get(); }

    // What followed "started" and the first progress.
    std::vector<Event> later_events() const {
        const auto all = events.all();
        return {all.begin() + 2, all.end()};
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const auto& payload : events.payloads("cli-stream-log")) texts.push_back(payload.at("text"));
        return texts;
    }

    std::vector<std::string> await_lines(std::size_t count) const {
        EXPECT_TRUE(eventually([&] { return lines().size() >= count; }));
        return lines();
    }

    fs::path make_directory(const char* name) const {
        put_file(home.path() / name / "file", "");
        return home.path() / name;
    }

    executor::CliTaskRegistry registry{app.runtime().stop_token()};
};

TEST_F(EngineTest, ReportsASingleStepFromStartToFinish) {
    EXPECT_THAT(run({shell("seq \"3\"")}), SucceedsWith(0));

    EXPECT_THAT(events.all(), ElementsAre(lifecycle("started", nullptr, R"(/bin/sh ["-c", "seq \"3\""])"),
                                          progress(0.02, "任务已启动"), line("1"), line("2"), line("3"),
                                          progress(1.0, "任务完成"), lifecycle("finished", 0, nullptr)));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("[cli_task][INFO] [t] progress=2% — 任务已启动",
                    R"([executor][INFO] 启动任务 [t]: /bin/sh ["-c", "seq \"3\""])", "[cli_task][INFO] [t][stdout] 1",
                    "[cli_task][INFO] [t][stdout] 2", "[cli_task][INFO] [t][stdout] 3",
                    "[cli_task][INFO] [t] progress=100% — 任务完成", "[executor][INFO] 任务 [t] 完成，退出码 0"));
}

TEST_F(EngineTest, LeavesTheEndToTheCallerWhenAskedOrWithSeveralSteps) {
    auto marked = shell("echo one");
    marked.caller_finishes = true;
    EXPECT_THAT(run({marked}), SucceedsWith(0));
    EXPECT_THAT(later_events(), ElementsAre(line("one")));

    EXPECT_THAT(run({shell("echo one"), shell("echo two >&2")}), SucceedsWith(0));
    EXPECT_THAT(later_events(), ElementsAre(line("one"), progress(0.5, "进入阶段 2/2…"), line("two", "stderr")));
}

TEST_F(EngineTest, AnEmptySequenceIsRefusedWithoutATrace) {
    auto task = registry.register_task("t").value();

    EXPECT_THAT(executor::run_cli_sequence(app, {}, task), FailsWith(AppError::other("引擎序列步骤为空")));
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_TRUE(registry.is_registered("t"));
}

TEST_F(EngineTest, AFailingStepIsCleanedUpBeforeItIsReportedAndEndsTheSequence) {
    auto first = shell("true"), failing = shell("exit 3");
    first.cleanup_paths = {make_directory("finished")};
    const auto half_made = make_directory("half-made"), plain_file = home.path() / "finished/file";
    failing.cleanup_paths = {home.path() / "absent", plain_file, half_made};
    const auto watcher = app.listen([&](std::string_view, const Json& payload) {
        EXPECT_EQ(fs::exists(half_made), payload.value("status", "") != "failed");
    });

    const auto error = AppError::cli_execution(3, "命令返回非零退出状态 (code=3)");
    EXPECT_THAT(run({first, failing, shell("echo never")}), FailsWith(error));

    EXPECT_THAT(later_events(),
                ElementsAre(progress(0.5, "进入阶段 2/3…"), lifecycle("failed", 3, error.fmt_display())));
    EXPECT_TRUE(is_file(plain_file));
    const auto logged = log.lines();
    EXPECT_THAT(std::vector(logged.end() - 3, logged.end()),
                ElementsAre("[executor][ERROR] 清理残留路径失败 (failed) " + plain_file.string() + ": Not a directory",
                            "[executor][WARN] 已清理残留路径 (failed): " + half_made.string(),
                            "[executor][ERROR] 任务 [t] 失败: " + error.fmt_display()));
    EXPECT_EQ(log.count("absent"), 0u);
}

TEST_F(EngineTest, AMissingProgramAndASignalHaveNoExitCode) {
    const std::pair<CliCommandSpec, AppError> cases[] = {
        {{.task_id = "t", .program = home.path() / "missing"}, AppError::io("No such file or directory")},
        {shell("kill -9 $$"), AppError::cli_execution(-1, "命令返回非零退出状态 (code=-1)")},
    };
    for (const auto& [step, error] : cases) {
        EXPECT_THAT(run({step}), FailsWith(error));
        EXPECT_THAT(later_events(), ElementsAre(lifecycle("failed", nullptr, error.fmt_display())));
    }
}

TEST_F(EngineTest, SplitsAndRepairsLines) {
    // In the last case a character straddles two reads.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {R"(printf 'a\r\nb\n\nc')", {"a", "b", "c"}},
        {R"(printf '1%%\r2%%\r x\377y \n')", {"1%", "2%", " x\uFFFDy "}},
        {R"(printf '%4095s中\n' '')", {std::string(4095, ' ') + "中"}},
    };
    for (const auto& [script, expected] : cases) {
        ASSERT_THAT(run({shell(script)}), Succeeds());
        EXPECT_EQ(lines(), expected);
    }
}

TEST_F(EngineTest, SendsABurstInBatchesOfTwentyFour) {
    // A line is logged when it arrives, so the log shows how many had arrived when each was emitted.
    std::vector<std::size_t> arrived;
    const auto watcher = app.listen([&](std::string_view event, const Json&) {
        if (event == "cli-stream-log") arrived.push_back(log.count("[t][stdout]"));
    });
    auto result = launch({shell("seq 30; sleep 600")});
    await_lines(30);
    ASSERT_THAT(registry.cancel("t"), Succeeds());
    result.wait();

    std::vector<std::size_t> expected(24, 24);
    expected.resize(30, 30);
    EXPECT_EQ(arrived, expected);
}

TEST_F(EngineTest, KeepsEveryLineOfAFloodOnBothStreamsInOrder) {
    ASSERT_THAT(run({shell("seq 15000 >&2 & seq 15000; wait")}), Succeeds());

    std::map<std::string, int> counts;
    for (const auto& payload : events.payloads("cli-stream-log")) {
        ASSERT_EQ(payload.at("text"), std::to_string(++counts[payload.at("stream_type")]));
    }
    EXPECT_THAT(counts, ElementsAre(testing::Pair("stderr", 15000), testing::Pair("stdout", 15000)));
}

TEST_F(EngineTest, DerivesRisingProgressFromTheStepsThatAskForIt) {
    auto parsed = shell("printf '  Linking A \nlinking b\nsolving\n'"), again = shell("echo solving");
    parsed.parse_progress = again.parse_progress = true;

    ASSERT_THAT(run({parsed, again, shell("echo transaction finished")}), Succeeds());
    EXPECT_THAT(later_events(),
                ElementsAre(progress(0.88, "Linking A"), line("  Linking A "), line("linking b"), line("solving"),
                            progress(0.5, "进入阶段 2/3…"), progress(0.24, "solving"), line("solving"),
                            progress(0.48 + 0.02 * 2, "进入阶段 3/3…"), line("transaction finished")));
}

TEST_F(EngineTest, ProgressIsClampedAndAFailingListenerEndsNoTask) {
    const auto broken = app.listen([](std::string_view, const Json&) { throw std::runtime_error("gone"); });
    executor::emit_cli_task_progress(app, "t", 1.5, "over");
    executor::emit_cli_task_progress(app, "t", -0.2, "under");

    EXPECT_THAT(events.all(), ElementsAre(progress(1, "over"), progress(0, "under")));
    EXPECT_THAT(log.lines(),
                ElementsAre("[cli_task][INFO] [t] progress=100% — over", "[cli_task][INFO] [t] progress=0% — under"));
    EXPECT_THAT(run({shell("echo one")}), SucceedsWith(0));
}

TEST_F(EngineTest, AStopKillsTheWholeGroup) {
    auto step = shell("sleep 600 & echo $$; echo $!; wait");
    step.cleanup_paths = {make_directory("half-made")};
    auto result = launch({step});
    const auto pids = await_lines(2);

    ASSERT_THAT(registry.cancel("t"), Succeeds());
    EXPECT_THAT(result.get(), FailsWith(AppError::task_cancelled("t")));
    EXPECT_EQ(events.all().back(), lifecycle("cancelled", nullptr, "用户取消"));
    EXPECT_FALSE(fs::exists("/proc/" + pids.at(0)));
    EXPECT_TRUE(eventually([&] { return !is_running(std::stoi(pids.at(1))); }));
    EXPECT_THAT(log.lines(), Contains("[executor][WARN] 取消任务 [t]，终止进程组"));
    EXPECT_EQ(log.count("已清理残留路径 (cancelled)"), 1u);
}

TEST_F(EngineTest, AStopBeforeAStepKeepsItFromStarting) {
    auto task = registry.register_task("t").value();
    auto step = shell("echo never");
    step.cleanup_paths = {make_directory("prepared")};
    ASSERT_THAT(registry.cancel("t"), Succeeds());

    EXPECT_THAT(executor::run_cli_task(app, step, task), FailsWith(AppError::task_cancelled("t")));
    EXPECT_THAT(later_events(), ElementsAre(lifecycle("cancelled", nullptr, "用户取消")));
    EXPECT_EQ(log.count("启动任务"), 0u);
    EXPECT_FALSE(fs::exists(step.cleanup_paths.front()));
}

TEST_F(EngineTest, AProcessThatEscapedTheGroupAndHoldsThePipeBarelyDelaysTheEnd) {
    auto result = launch({shell("setsid sh -c 'echo $$; exec sleep 600' & wait")});
    const int escaped = std::stoi(await_lines(1).at(0));

    const auto stopped = steady_clock::now();
    ASSERT_THAT(registry.cancel("t"), Succeeds());
    EXPECT_THAT(result.get(), FailsWith(AppError::task_cancelled("t")));
    EXPECT_LT(steady_clock::now() - stopped, 2500ms);
    kill(escaped, SIGKILL);
}

TEST_F(EngineTest, AStepEndsAtItsLimit) {
    auto step = shell("sleep 10");
    step.timeout = 1s;
    const auto started = steady_clock::now();

    EXPECT_THAT(run({step}), FailsWith(AppError::task_timeout("t")));
    EXPECT_THAT(steady_clock::now() - started, testing::AllOf(testing::Ge(1s), testing::Lt(2s)));
    EXPECT_THAT(later_events(), ElementsAre(lifecycle("timeout", nullptr, "执行超时")));
    EXPECT_THAT(log.lines(), Contains("[executor][WARN] 任务 [t] 超时，终止进程组"));

    // Output that never pauses does not get ahead of the limit.
    step.args.back() = "yes";
    EXPECT_THAT(run({step}), FailsWith(AppError::task_timeout("t")));
}

TEST_F(EngineTest, AStopThatRacesTheExitEndsTheTaskExactlyOnce) {
    std::mt19937 random(testing::UnitTest::GetInstance()->random_seed());
    const auto started = steady_clock::now();
    ASSERT_THAT(run({shell("seq 3")}), Succeeds());
    // Stops are spread over twice the time that a run takes on this machine.
    const auto spread = std::min<steady_clock::duration>(2 * (steady_clock::now() - started), 50ms);
    const auto open_files = names_in("/proc/self/fd").size();

    for (int i = 0; i < 300; ++i) {
        auto running = launch({shell("seq 3")});
        std::this_thread::sleep_for(spread * (random() % 100) / 100);
        const bool was_running = registry.cancel("t").has_value();
        const auto result = running.get();

        ASSERT_TRUE(result || (was_running && result.error() == AppError::task_cancelled("t")));
        ASSERT_EQ(events.payloads("cli-task-lifecycle").size(), 2u);
        ASSERT_EQ(events.all().back().payload.at("status"), result ? "finished" : "cancelled");
        ASSERT_TRUE(!result || lines().size() == 3);
    }
    EXPECT_EQ(names_in("/proc/self/fd").size(), open_files);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
}

}  // namespace
}  // namespace orbiquill::test
