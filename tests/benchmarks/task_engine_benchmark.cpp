/*
 * Measures how fast the task engine carries a child process's output to the application's
 * listeners. Each iteration registers the task and runs seq for 200,000 lines, while the listener
 * serialises every event and counts the streamed lines, so that a loss makes the benchmark fail.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include "executor/engine.h"
#include "logs/log.h"
#include "platform/linux/unique_fd.h"
#include "support/temp_home.h"

namespace orbiquill::executor {
namespace {

constexpr std::int64_t kLines = 200'000;

// Keeps the console log out of the report.
class MutedConsole {
public:
    MutedConsole() {
        // Text still buffered belongs to the report and would otherwise be flushed into /dev/null
        // later.
        std::fflush(stdout);
        dup2(platform::UniqueFd(open("/dev/null", O_WRONLY)).get(), STDOUT_FILENO);
    }
    ~MutedConsole() { dup2(console_.get(), STDOUT_FILENO); }

private:
    // Member initialisers run before the constructor's body, so this duplicates the real stdout
    // before dup2 replaces it.
    platform::UniqueFd console_{dup(STDOUT_FILENO)};
};

// The whole path of a line: read, split, logged to the file and the console, parsed when asked, emitted and serialised.
void stream_task_output(benchmark::State& state) {
    const test::TempHome home;
    const MutedConsole muted;
    logs::init_file_logging();
    App app;
    CliTaskRegistry registry;
    std::int64_t lines = 0;
    const auto listener = app.listen([&lines](std::string_view event, const Json& payload) {
        benchmark::DoNotOptimize(json::to_compact(payload));
        lines += event == "cli-stream-log";
    });
    const CliCommandSpec step{.task_id = "benchmark",
                              .program = "seq",
                              .args = {"-f", "Downloading package-%.0f-py311_0.conda 12.5MB", std::to_string(kLines)},
                              .parse_progress = state.range(0) != 0};

    for (auto _ : state) {
        auto registration = registry.register_task(step.task_id).value();
        benchmark::DoNotOptimize(run_cli_task(app, step, registration).value());
    }
    // The counter runs on across iterations: three of them must give 600,000 lines.
    if (lines != kLines * state.iterations()) state.SkipWithError("lines were lost");
    state.SetItemsProcessed(lines);
}
// Runs once without and once with progress parsing. CPU time covers all threads of the process,
// not just the one in the loop.
BENCHMARK(stream_task_output)
    ->ArgName("parse_progress")
    ->DenseRange(0, 1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::executor
