// The deep scan of a volume's sandbox, the cached list of its environments and the cache check's decision, on the
// synthetic volume of make_envs.py (100 environments of 300 records each). ORBIQUILL_BENCH_ENVS names a volume made
// already; otherwise one is made in a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

#include "db/state.h"
#include "features/discovery/commands.h"
#include "features/discovery/conda_scan_cache.h"
#include "features/discovery/conda_scan_revalidate.h"
#include "features/discovery/detect_conda.h"
#include "features/discovery/scan_cache_store.h"
#include "support/temp_home.h"
#include "support/volume_fixture.h"

namespace orbiquill::conda {
namespace {

struct SyntheticVolume {
    SyntheticVolume() {
        if (const char* given = std::getenv("ORBIQUILL_BENCH_ENVS")) {
            root = given;
        } else {
            root = made.path() / "volume";
            const auto script = fs::path(ORBIQUILL_SOURCE_DIR) / "../shared/bench/make_envs.py";
            const auto command = fmt::format("python3 '{}' '{}' 100 300 >/dev/null", script.string(), root.string());
            if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run " + command);
        }
        sandbox = root / "Orbiquill";
        // The volume, as the commands find it in the mount table.
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount({.major = 8, .minor = 17, .mount_path = root, .fs_type = "ext4", .source = "/dev/sdb1"});
        const auto layout = VolumeLayout::current();
        scan.volume_name = root.string();
        scan.mount_paths = {root.string()};
        scan.installations.push_back(scan_sandbox_environments(sandbox, &layout).value());
        scan.total_envs = static_cast<std::uint32_t>(scan.installations[0].environments.size());
        scan.is_env = true;
        database = db::open_database(made.path() / "bench.db").value();
        const auto rows = scan_rows_from_result(scan, &layout);
        std::ignore = database->with_connection([&](db::Connection& connection) {
            return store_scan_rows(connection, rows, bump_scan_generation(scan.volume_name)).value();
        });
    }

    test::TempDir made;
    test::VolumeFixture fixture;
    fs::path root;
    fs::path sandbox;
    CondaScanResult scan;
    std::unique_ptr<db::DbState> database;
};

SyntheticVolume& volume() {
    static SyntheticVolume synthetic;
    return synthetic;
}

CachedVolumeScan cached() {
    return volume().database->with_connection(
        [](db::Connection& connection) { return load_cached_scan(connection, volume().scan.volume_name).value(); });
}

void full_deep_scan(benchmark::State& state) {
    const auto& synthetic = volume();
    for (auto _ : state) {
        const auto layout = VolumeLayout::current();
        const auto installation = scan_sandbox_environments(synthetic.sandbox, &layout).value();
        if (installation.environments.size() != 100) throw std::runtime_error("not 100 environments");
        benchmark::DoNotOptimize(installation);
    }
}
BENCHMARK(full_deep_scan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list of the cached environments: their rows without the detail texts.
void cached_environment_list(benchmark::State& state) {
    for (auto _ : state) {
        const auto rows = volume().database->with_connection([](db::Connection& connection) {
            return db::list_env_cache_rows(connection, volume().scan.volume_name, db::DetailColumn::Skip).value();
        });
        if (rows.size() != 100) throw std::runtime_error("not 100 rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(cached_environment_list)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows with their detail texts, as the cache's answer reads them before parsing.
void cached_rows_with_details(benchmark::State& state) {
    for (auto _ : state) {
        const auto rows = cached();
        if (rows.rows.size() != 100) throw std::runtime_error("not 100 rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(cached_rows_with_details)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole answer of load_conda_env_cache_cmd: rows read and every detail parsed.
void cached_scan_answer(benchmark::State& state) {
    for (auto _ : state) {
        const auto rows = cached();
        benchmark::DoNotOptimize(merge_cached_rows(*rows.volume, rows.rows));
    }
}
BENCHMARK(cached_scan_answer)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the check decides for the unchanged volume: the rows read, every environment fingerprinted and compared.
void revalidation_decision(benchmark::State& state) {
    for (auto _ : state) {
        const auto rows = volume().database->with_connection([](db::Connection& connection) {
            return db::list_env_cache_rows(connection, volume().scan.volume_name, db::DetailColumn::Skip).value();
        });
        std::vector<fs::path> prefixes;
        for (const auto& row : rows) prefixes.emplace_back(row.prefix);
        const auto fingerprints = fingerprint_environments(prefixes);
        std::size_t unchanged = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            unchanged += fingerprints[i] && *fingerprints[i] == fingerprint_of(rows[i]);
        }
        if (unchanged != 100) throw std::runtime_error("environments changed");
    }
}
BENCHMARK(revalidation_decision)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole check of the unchanged volume: rows read, fingerprints, every stored detail read once for the answer.
void revalidation_unchanged(benchmark::State& state) {
    const auto& synthetic = volume();
    const std::vector<fs::path> mount_paths{synthetic.root};
    for (auto _ : state) {
        const auto cache = cached();
        const auto outcome = rescan_volume_environments(cache, cache.volume->roots, cache.volume->is_exe, mount_paths);
        if (outcome.rows) throw std::runtime_error("the check would write");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(revalidation_unchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a full scan adds before its write: fingerprints and detail texts of every environment.
void cache_rows_of_a_scan(benchmark::State& state) {
    const auto layout = VolumeLayout::current();
    for (auto _ : state) benchmark::DoNotOptimize(scan_rows_from_result(volume().scan, &layout));
}
BENCHMARK(cache_rows_of_a_scan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write itself: one transaction that replaces the volume's rows.
void store_the_rows(benchmark::State& state) {
    const auto layout = VolumeLayout::current();
    const auto rows = scan_rows_from_result(volume().scan, &layout);
    for (auto _ : state) {
        const auto stored = volume().database->with_connection([&](db::Connection& connection) {
            return store_scan_rows(connection, rows, bump_scan_generation(rows.volume.volume_name)).value();
        });
        if (!stored) throw std::runtime_error("superseded");
    }
}
BENCHMARK(store_the_rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three commands as the interface calls them, each on the synthetic volume as a whole.
void command_scan_conda_environments(benchmark::State& state) {
    for (auto _ : state) {
        const auto result = scan_conda_environments_cmd({volume().root.string()}, *volume().database).value();
        if (result.total_envs != 100) throw std::runtime_error("not 100 environments");
    }
}
BENCHMARK(command_scan_conda_environments)->Unit(benchmark::kMillisecond)->UseRealTime();

void command_load_conda_env_cache(benchmark::State& state) {
    for (auto _ : state) {
        const auto load = load_conda_env_cache_cmd({volume().root.string()}, *volume().database).value();
        if (!load.hit || !load.volume_mounted) throw std::runtime_error("no cache");
    }
}
BENCHMARK(command_load_conda_env_cache)->Unit(benchmark::kMillisecond)->UseRealTime();

void command_revalidate_conda_env_cache(benchmark::State& state) {
    std::ignore = revalidate_conda_env_cache_cmd({volume().root.string()}, *volume().database).value();
    for (auto _ : state) {
        const auto refresh = revalidate_conda_env_cache_cmd({volume().root.string()}, *volume().database).value();
        if (refresh.full_scan || !refresh.applied) throw std::runtime_error("not an applied check");
    }
}
BENCHMARK(command_revalidate_conda_env_cache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orbiquill::conda
