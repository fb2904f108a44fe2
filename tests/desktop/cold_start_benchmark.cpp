// From starting the process, in an empty home, to the first frame with content on the screen. ORBIQUILL_PROGRAM names
// another executable than this build's, such as the release's.
#include <benchmark/benchmark.h>
#include <signal.h>

#include "desktop/screen.h"
#include "platform/system.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

void cold_start(benchmark::State& state) {
    const auto program = platform::environment_variable("ORBIQUILL_PROGRAM").value_or(built_program("orbiquill"));
    const TempHome home;
    const Screen screen;
    std::optional<Child> app;
    for (auto _ : state) {
        app.emplace(std::vector{program});
        if (!eventually([&] { return screen.shows_content(); })) state.SkipWithError("nothing was painted");
    }
    kill(app->pid(), SIGTERM);
    while (app->read_line()) continue;
}
BENCHMARK(cold_start)->Iterations(1)->Repetitions(11)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::test
