/*
 * Times read_env_manifest on generated manifests of 5,000 and 50,000 entries, whose text is built
 * once before the timed loop.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "features/environments/env_manifest_cleaning.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

// Four conda entries with build strings to every pip entry, in no order.
void read_and_clean_manifest(benchmark::State& state) {
    const auto count = state.range(0);
    std::string conda_entries;
    std::string pip_entries;
    for (std::int64_t i = 0; i < count; ++i) {
        // 7919 shares no factor with either count, so every name occurs exactly once but out of
        // order: with 5,000 entries, i = 0, 1, 2 give package-0, package-2919, package-838.
        // Another count must keep this property.
        const auto name = fmt::format("package-{}", i * 7919 % count);
        if (i % 5 == 0) {
            pip_entries += fmt::format("    - {}==1.{}\n", name, i);
        } else {
            conda_entries += fmt::format("  - {}=1.{}=py311h0_0\n", name, i);
        }
    }
    const auto yaml = test::kManifestMarker + "name: big\ndependencies:\n" + conda_entries + "  - pip:\n" + pip_entries;

    for (auto _ : state) benchmark::DoNotOptimize(read_env_manifest(yaml, std::nullopt).value());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(read_and_clean_manifest)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::conda
