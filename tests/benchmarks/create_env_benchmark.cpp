#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "features/environments/add_conda.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::conda {
namespace {

// One whole creation with the micromamba stand-in: the volume scan, the plan, the lock, the engine's step with its
// output and events, the check and the finish event. The stand-in solves nothing, so this is the application's share.
void create_environment(benchmark::State& state) {
    const test::TempHome home;
    test::VolumeFixture volumes;
    volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
    const test::StandIns tools;
    tools.place(home.data_root() / "mamba/bin/micromamba");

    App app;
    executor::CliTaskRegistry registry;
    std::mutex mutex;
    std::condition_variable ended;
    std::string status;
    const auto listener = app.listen([&](std::string_view event, const Json& payload) {
        if (event != "conda-create-finished") return;
        const std::lock_guard lock(mutex);
        status = payload.at("status");
        ended.notify_all();
    });
    const CreateEnvPayload payload{"/", "lab1", "3.11", std::nullopt, std::vector<std::string>{"numpy", "gdal"}};

    for (auto _ : state) {
        status.clear();
        if (!add_conda(app, registry, payload)) return state.SkipWithError("the creation was refused");
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return !status.empty(); });
        if (status != "finished") return state.SkipWithError(("the creation ended " + status).c_str());
        state.PauseTiming();
        fs::remove_all(home.data_root() / "envs/lab1");
        state.ResumeTiming();
    }
}
BENCHMARK(create_environment)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::conda
