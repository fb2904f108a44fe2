/*
 * Times three lookups against the running machine rather than a fixture, so the figures vary with
 * its disks and GPUs. value() insists on success in each iteration, which keeps a failed lookup
 * from being counted as a fast one.
 */
#include <benchmark/benchmark.h>

#include "features/discovery/detect_gpu.h"
#include "features/discovery/detect_hardware.h"
#include "sandbox/sandbox_layout.h"

namespace orbiquill::conda {
namespace {

// Every per-volume operation begins with a fresh scan of this machine's mount table.
void scan_this_machines_volumes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scan_disks().value());
}
BENCHMARK(scan_this_machines_volumes)->Unit(benchmark::kMicrosecond);

void resolve_the_system_volumes_sandbox(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sandbox::volume_sandbox_root("/").value());
}
BENCHMARK(resolve_the_system_volumes_sandbox)->Unit(benchmark::kMicrosecond);

void scan_this_machines_gpus(benchmark::State& state) {
    // DoNotOptimize keeps the call alive although nothing reads its result.
    for (auto _ : state) benchmark::DoNotOptimize(cuda::detect_gpus({}).value());
}
BENCHMARK(scan_this_machines_gpus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbiquill::conda
