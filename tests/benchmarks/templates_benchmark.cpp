/*
 * Times two reads behind the template and package features: listing custom templates from a
 * database, and parsing a large search answer from micromamba. Both prepare their data before the
 * timed loop, so neither the inserts nor the building of the JSON text counts.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/state.h"
#include "features/packages/conda_forge_search.h"
#include "features/packages/geo_catalog.h"
#include "features/templates/conda_template.h"
#include "features/templates/template_store.h"
#include "support/temp_home.h"

namespace orbiquill::conda {
namespace {

// Custom templates of 30 packages each, half of them from the catalogue.
void list_custom_templates(benchmark::State& state) {
    // Declared before the database, so it is destroyed after it and the file's folder outlasts the
    // open connection.
    const test::TempDir folder;
    auto database = db::open_database(folder.path() / "orbiquill.db").value();
    const auto& catalogue = geo_catalog().packages;
    database->with_connection([&](db::Connection& connection) {
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            StoredCustomTemplate custom{.id = fmt::format("custom-bench-{}", i),
                                        .name = fmt::format("模版 {}", i),
                                        .description = "Benchmark",
                                        .python_version = "3.11",
                                        .names = config::LanguageTexts{{"en-US", "Bench"}, {"zh-CN", "基准"}}};
            for (std::size_t p = 0; p < 30; ++p) {
                // Odd positions take catalogue names, even ones invented names, 15 of each. Adding
                // i shifts the choice between templates: template 0 takes entries 1, 3, 5 and so
                // on, template 1 takes 2, 4, 6, wrapping at the catalogue's end.
                custom.package_names.push_back(p % 2 ? catalogue[(i + p) % catalogue.size()].name
                                                     : fmt::format("extra-{}", p));
            }
            if (!db::insert_template_row(connection, custom, 30, 0)) throw std::runtime_error("insert failed");
        }
    });
    for (auto _ : state) {
        database->with_connection([](db::Connection& connection) {
            benchmark::DoNotOptimize(list_conda_templates(connection, "en-US").value());
        });
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(list_custom_templates)->Arg(1'000)->Unit(benchmark::kMillisecond);

// micromamba's records, one per build, of 2,000 packages, about 10 MB in all.
void parse_search_answer(benchmark::State& state) {
    std::string answer = R"({"query":{"query":"x","type":"search"},"result":{"msg":"","pkgs":[)";
    const std::string depends = R"(["python >=3.11,<3.12.0a0","numpy >=1.23","libgcc-ng >=12","libstdcxx-ng >=12"])";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Names repeat every 2,000 records while version, build and hashes follow i, so 20,000
        // records give ten builds per package. For i = 2005 the record is package-5, version
        // 1.2005.0, build py311h000007d5_0, and the URL repeats these values. Doubled braces print
        // as single ones; depends is an argument, so its text is inserted unchanged.
        answer += fmt::format(
            R"({}{{"name":"package-{}","version":"1.{}.0","build":"py311h{:08x}_0","build_number":0,)"
            R"("channel":"conda-forge","subdir":"linux-64","noarch":null,"track_features":"","size":{},)"
            R"("license":"BSD-3-Clause",)"
            R"("md5":"{:032x}","sha256":"{:064x}","timestamp":1700000000000,"depends":{},)"
            R"("url":"https://conda.anaconda.org/conda-forge/linux-64/package-{}-1.{}.0-py311h{:08x}_0.conda"}})",
            i ? "," : "", i % 2000, i, i, 1000 + i, i, i, depends, i % 2000, i, i);
    }
    answer += "]}}";
    for (auto _ : state) benchmark::DoNotOptimize(parse_conda_forge_search_output(answer).value());
    // Total bytes parsed over all iterations, from which the library reports a rate per second.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
    state.counters["answer_mb"] = static_cast<double>(answer.size()) / (1 << 20);
}
BENCHMARK(parse_search_answer)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbiquill::conda
