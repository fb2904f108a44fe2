// From starting the process, in an empty home, to the first frame with content on the screen: the application's, then
// the floor program's (one window, one webview, a static page), and the ratio of their medians. The application's first
// start shows the welcome flow, whose first line enters after a set delay; a later start, once the flow is done, opens
// the dashboard, and is measured too. ORBIQUILL_PROGRAM names another executable than this build's, such as the
// release's.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <iostream>
#include <map>

#include "platform/system.h"
#include "support/recorders.h"
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

void cold_start_of(benchmark::State& state, const std::string& program, bool welcome_completed = false) {
    const TempHome home;
    if (welcome_completed) store_setting(home, "welcome_completed", true);
    const Screen screen;
    std::optional<Child> app;
    for (auto _ : state) {
        app.emplace(std::vector{program});
        if (!eventually([&] { return screen.shows_content(); })) state.SkipWithError("nothing was painted");
    }
    kill(app->pid(), SIGTERM);
    while (app->read_line()) continue;
}

std::string application() {
    return platform::environment_variable("ORBIQUILL_PROGRAM").value_or(built_program("orbiquill"));
}

void cold_start(benchmark::State& state) {
    cold_start_of(state, application());
}
void cold_start_after_welcome(benchmark::State& state) {
    cold_start_of(state, application(), true);
}
void cold_start_floor(benchmark::State& state) {
    cold_start_of(state, built_program("orbiquill-cold-start-floor"));
}
BENCHMARK(cold_start)->Iterations(1)->Repetitions(11)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cold_start_after_welcome)->Iterations(1)->Repetitions(11)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cold_start_floor)->Iterations(1)->Repetitions(11)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median as it is reported.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        const auto floor = medians_.find("cold_start_floor");
        if (floor == medians_.end() || floor->second <= 0) return;
        for (const auto& [name, label] :
             {std::pair{"cold_start", "cold start"}, {"cold_start_after_welcome", "after the welcome flow"}}) {
            const auto app = medians_.find(name);
            if (app == medians_.end()) continue;
            std::cout << label << ": application " << app->second << " ms, floor " << floor->second << " ms, ratio "
                      << app->second / floor->second << '\n';
        }
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace orbiquill::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orbiquill::test::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
