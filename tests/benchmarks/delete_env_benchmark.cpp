/*
 * Times the deletion of a conda environment from the command to its finish event, and counts the
 * events sent on the way. Each iteration builds the folder tree with the clock paused, starts the
 * deletion, then sleeps on a condition variable until the listener has stored the final status.
 */
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "executor/manager.h"
#include "features/environments/delete_conda.h"
#include "support/temp_home.h"
#include "support/volume_fixture.h"

namespace orbiquill::conda {
namespace {

// An environment of 300 folders of 200 files each, plus its interpreter and conda-meta.
void make_environment(const fs::path& prefix) {
    test::put_file(prefix / "bin/python", "");
    test::put_file(prefix / "conda-meta/history", "");
    for (int folder = 0; folder < 300; ++folder) {
        const fs::path dir = prefix / "lib" / std::to_string(folder);
        fs::create_directories(dir);
        for (int file = 0; file < 200; ++file) test::put_file(dir / (std::to_string(file) + ".py"), "x");
    }
}

// One whole deletion of a 60,000-file environment: the checks, the lock, the rename and the purge with its progress.
void delete_environment(benchmark::State& state) {
    const test::TempHome home;
    test::VolumeFixture volumes;
    volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
    const fs::path prefix = home.data_root() / "envs/lab1";

    App app;
    executor::CliTaskRegistry registry;
    std::mutex mutex;
    std::condition_variable ended;
    std::string status;
    std::size_t event_count = 0;
    // Declared after the mutex, the condition variable and the values it captures by reference, so
    // it is destroyed before them.
    const auto listener = app.listen([&](std::string_view event, const Json& payload) {
        const std::lock_guard lock(mutex);
        ++event_count;
        if (event != kDeleteFinishedEvent) return;
        status = payload.at("status");
        ended.notify_all();
    });
    const DeleteEnvPayload payload{"lab1", (prefix / "bin/python").string()};

    std::size_t events_of_all = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make_environment(prefix);
        // A "finished" left from the previous iteration would end the wait below at once, before
        // this deletion is done.
        status.clear();
        event_count = 0;
        state.ResumeTiming();
        if (!delete_conda_environment_cmd(app, payload, registry)) return state.SkipWithError("refused");
        std::unique_lock lock(mutex);
        // The predicate also covers a finish event that arrives before the wait begins: status is
        // then already set and the wait returns immediately.
        ended.wait(lock, [&] { return !status.empty(); });
        if (status != "finished") return state.SkipWithError(("the deletion ended " + status).c_str());
        events_of_all += event_count;
    }
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(events_of_all), benchmark::Counter::kAvgIterations);
}
// The count is fixed because each iteration needs 60,000 files written again outside the measured
// time, which the library would not consider when choosing a count itself.
BENCHMARK(delete_environment)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orbiquill::conda
