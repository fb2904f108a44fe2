// The deep scan of a volume's sandbox, the cached list of its environments and the cache check's decision, on the
// synthetic volume of make_envs.py (100 environments of 300 records each). ORBIQUILL_BENCH_ENVS names a volume made
// already; otherwise one is made in a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "db/state.h"
#include "features/discovery/commands.h"
#include "features/discovery/conda_scan_cache.h"
#include "features/discovery/conda_scan_revalidate.h"
#include "features/discovery/detect_conda.h"
#include "features/discovery/scan_cache_store.h"
#include "json/codec.h"
#include "support/headless.h"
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

    test::TempHome made;  // the data root and the database of a host too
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

template <class Body>
double seconds_of(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

benchmark::Counter per_iteration_ms(double seconds) {
    return benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
}

// The commands' rules, each iteration timing the deep scan and the three commands as the table runs them (answers
// written) on the same volume: the whole scan within 1.5 times the deep scan (`scan_x`), the cached load and the
// unchanged check each within a quarter of it (`load_x`, `revalidate_x`).
void commands_against_the_deep_scan(benchmark::State& state) {
    const auto& synthetic = volume();
    const ScanCondaArgs args{synthetic.root.string()};
    std::ignore = revalidate_conda_env_cache_cmd(args, *synthetic.database).value();
    double deep = 0;
    double scan = 0;
    double load = 0;
    double check = 0;
    // As the host writes it: the command's table takes the answer, its codec the text.
    const auto text_of = [](auto answer) {
        using Answer = typename decltype(answer)::value_type;
        return json::to_compact(json::Codec<Answer>::write(std::move(answer).value()));
    };
    const auto expect = [](const std::string& text, std::string_view start) {
        if (!text.starts_with(start)) throw std::runtime_error("unexpected answer: " + text.substr(0, 200));
        if (text.find(R"("totalEnvs":100,)") == std::string::npos) throw std::runtime_error("not 100 environments");
        if (text.find(R"("files":[")") != std::string::npos) throw std::runtime_error("an answer lists files");
    };
    for (auto _ : state) {
        deep += seconds_of([&] {
            const auto layout = VolumeLayout::current();
            const auto installation = scan_sandbox_environments(synthetic.sandbox, &layout).value();
            if (installation.environments.size() != 100) throw std::runtime_error("not 100 environments");
        });
        std::string scanned;
        std::string loaded;
        std::string checked;
        scan += seconds_of([&] { scanned = text_of(scan_conda_environments_answer(args, *synthetic.database)); });
        load += seconds_of([&] { loaded = text_of(load_conda_env_cache_answer(args, *synthetic.database)); });
        check += seconds_of([&] { checked = text_of(revalidate_conda_env_cache_answer(args, *synthetic.database)); });
        expect(scanned, R"({"volumeName":)");
        expect(loaded, R"({"hit":true,"volumeMounted":true,)");
        expect(checked, R"({"applied":true,"volumeMounted":true,"fullScan":false,)");
    }
    state.counters["deep_ms"] = per_iteration_ms(deep);
    state.counters["scan_ms"] = per_iteration_ms(scan);
    state.counters["load_ms"] = per_iteration_ms(load);
    state.counters["revalidate_ms"] = per_iteration_ms(check);
    state.counters["scan_x"] = scan / deep;
    state.counters["load_x"] = load / deep;
    state.counters["revalidate_x"] = check / deep;
}
BENCHMARK(commands_against_the_deep_scan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A line of /proc/<pid>/status, such as VmHWM (the peak resident memory), in MiB.
double status_mib(pid_t pid, std::string_view key) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

std::string answer_of(test::Headless& host, const std::string& command) {
    const auto args = Json{{"args", {{"volumeName", volume().root.string()}}}};
    auto line = host.reply_line(host.send(command, args));
    if (line.find(R"("ok":true)") == std::string::npos) throw std::runtime_error(command + " failed: " + line);
    if (line.find(R"("files":[")") != std::string::npos) throw std::runtime_error(command + " carries a file list");
    return line;
}

// The scan through orbiquill-headless, from the request to the answer's last byte, against the floor of listing the
// environments' conda-meta folders and reading every record file once (`scan_x`, at most 1.5); the answer's size,
// and the host's peak resident memory over its start and these calls (`host_peak_MiB`, under 200). The cached load
// and the check follow once, for their answers.
void headless_scan_against_a_plain_read(benchmark::State& state) {
    const auto& synthetic = volume();
    test::Headless host;
    double floor = 0;
    double scan = 0;
    std::size_t answer_bytes = 0;
    for (auto _ : state) {
        std::size_t read = 0;
        floor += seconds_of([&] {
            for (const auto& env : fs::directory_iterator(synthetic.sandbox / "envs")) {
                for (const auto& record : fs::directory_iterator(env.path() / "conda-meta")) {
                    if (record.path().extension() == ".json") read += read_file(record.path()).value().size();
                }
            }
        });
        if (read == 0) throw std::runtime_error("no records read");
        scan += seconds_of([&] { answer_bytes = answer_of(host, "scan_conda_environments_cmd").size(); });
    }
    const auto load = seconds_of([&] { benchmark::DoNotOptimize(answer_of(host, "load_conda_env_cache_cmd")); });
    const auto check = seconds_of([&] { benchmark::DoNotOptimize(answer_of(host, "revalidate_conda_env_cache_cmd")); });
    state.counters["host_peak_MiB"] = status_mib(host.process().pid(), "VmHWM");
    if (host.finish() != 0) throw std::runtime_error("the host failed");
    state.counters["floor_ms"] = per_iteration_ms(floor);
    state.counters["scan_ms"] = per_iteration_ms(scan);
    state.counters["scan_x"] = scan / floor;
    state.counters["answer_MiB"] = static_cast<double>(answer_bytes) / (1 << 20);
    state.counters["load_ms"] = load * 1000;
    state.counters["revalidate_ms"] = check * 1000;
}
BENCHMARK(headless_scan_against_a_plain_read)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace orbiquill::conda
