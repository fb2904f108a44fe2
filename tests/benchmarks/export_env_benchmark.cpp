#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>

#include "features/discovery/detect_conda_env.h"
#include "features/environments/export_env.h"
#include "support/conda_prefix.h"
#include "support/fake_desktop.h"

namespace orbiquill::conda {
namespace {

constexpr int kRecords = 1000;
constexpr int kBigRecords = 20;
constexpr std::size_t kBigFilesBytes = 5 << 20;

// A record whose "files" array alone takes about `files_bytes`, written piece by piece.
void write_record(const fs::path& meta, int number, std::size_t files_bytes) {
    const auto name = fmt::format("pkg{:04}", number);
    std::ofstream out(meta / fmt::format("{}-1.0.{}-0.json", name, number));
    out << fmt::format(R"({{"name": "{}", "version": "1.0.{}", "build": "0", "requested_spec": "{}>=1",)", name, number,
                       name)
        << R"( "channel": "https://conda.anaconda.org/conda-forge/linux-64", "depends": ["python >=3.11"], "files": [)";
    std::size_t written = 0;
    for (int file = 0; written < files_bytes || file == 0; ++file) {
        const auto entry =
            fmt::format(R"({}"lib/python3.11/site-packages/{}/module_{:06}.py")", file ? "," : "", name, file);
        out << entry;
        written += entry.size();
    }
    out << "]}\n";
}

// A line of /proc/self/status, such as VmRSS or VmHWM (the peak since the last reset), in MiB.
double status_mib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

// Starts the peak over at the present use, so that the peak of one step can be read.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The whole export of an environment with 1,000 records, 20 of them with 5 MB file lists: the scan, the second read
// of the records for their requested specs, the manifest and its text. Nothing is written.
void export_large_environment(benchmark::State& state) {
    const test::TempHome home;
    const test::CondaPrefix lab(home.data_root() / "envs/lab");
    lab.record(test::conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}));
    for (int number = 1; number < kRecords; ++number) {
        write_record(lab.meta(), number, number <= kBigRecords ? kBigFilesBytes : 200);
    }
    reset_peak_rss();
    const double rss_before = status_mib("VmRSS");
    test::FakeOpener opener;
    const ExportEnvPayload payload{"lab", display(lab.path() / "bin/python"), std::nullopt, false};

    for (auto _ : state) {
        const auto result = export_conda_environment(payload, opener);
        if (!result) return state.SkipWithError(result.error().fmt_display().c_str());
        if (result->package_count != kRecords) return state.SkipWithError("some packages are missing");
        benchmark::DoNotOptimize(result->yaml);
    }
    state.counters["rss_before_MiB"] = rss_before;
    state.counters["peak_rss_MiB"] = status_mib("VmHWM");
}
BENCHMARK(export_large_environment)->UseRealTime()->Unit(benchmark::kMillisecond);

// The manifest alone, from a scan made beforehand: the second read of the records and the rules.
void build_large_manifest(benchmark::State& state) {
    const test::TempHome home;
    const test::CondaPrefix lab(home.data_root() / "envs/lab");
    lab.record(test::conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}));
    for (int number = 1; number < kRecords; ++number) {
        write_record(lab.meta(), number, number <= kBigRecords ? kBigFilesBytes : 200);
    }
    auto info = scan_conda_environment(lab.path());
    if (!info) return state.SkipWithError(info.error().fmt_display().c_str());
    for (auto& package : info->packages) package.files.clear();
    reset_peak_rss();
    const double rss_before = status_mib("VmRSS");

    for (auto _ : state) {
        const auto manifest = build_export_manifest(*info);
        if (manifest.conda_dependencies.size() != kRecords) return state.SkipWithError("some packages are missing");
        benchmark::DoNotOptimize(manifest);
    }
    state.counters["rss_before_MiB"] = rss_before;
    state.counters["peak_rss_MiB"] = status_mib("VmHWM");
}
BENCHMARK(build_large_manifest)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::conda
