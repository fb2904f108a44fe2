/*
 * Runs micromamba's search as a child process and turns its JSON answer into a list of packages.
 * The parser accepts several layouts by first locating the array of records, then reads name, size
 * and license from each one. Only a usable name is required; a missing size becomes 0 and a
 * missing license stays empty. The exit status alone does not decide the result, since a failed
 * run may still have printed packages.
 */
#include "features/packages/conda_forge_search.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "features/packages/package_name.h"
#include "overrides.h"
#include "platform/process.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using simdjson::dom::element;

std::uint64_t size_of(element record) {
    const auto size = record["size"];
    if (size.error()) return 0;
    // Whole numbers are read as integers first, because a double cannot hold every value above
    // 2^53 exactly.
    if (std::uint64_t whole = 0; size.get_uint64().get(whole) == simdjson::SUCCESS) return whole;
    if (std::int64_t negative = 0; size.get_int64().get(negative) == simdjson::SUCCESS) return 0;
    double number = 0;
    if (size.get_double().get(number) != simdjson::SUCCESS || !(number > 0)) return 0;
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    // Converting a double that does not fit is undefined, so 1e30 is capped at the largest value;
    // 1536.7 becomes 1536.
    return number >= static_cast<double>(kLargest) ? kLargest : static_cast<std::uint64_t>(std::trunc(number));
}

std::optional<std::string> license_of(element record) {
    std::string_view license;
    if (record["license"].get_string().get(license) != simdjson::SUCCESS || text::is_blank(license)) {
        return std::nullopt;
    }
    return std::string(text::trim(license));
}

std::optional<simdjson::dom::array> records_of(element document) {
    simdjson::dom::array records;
    if (document.get_array().get(records) == simdjson::SUCCESS) return records;
    auto container = document;
    // Once "result" exists it replaces the document, so arrays beside it are no longer looked at.
    if (const auto result = document["result"]; !result.error()) container = result.value_unsafe();
    if (!container.is_object()) return std::nullopt;
    for (const auto* key : {"pkgs", "packages", "list"}) {
        // The first key that holds an array wins, even when that array is empty.
        if (container[key].get_array().get(records) == simdjson::SUCCESS) return records;
    }
    return std::nullopt;
}

std::string first_line(std::string_view text) {
    auto line = text.substr(0, text.find('\n'));
    // The carriage return goes only when a line feed followed it: "failed\r\nmore" gives "failed".
    if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

Result<std::vector<RemotePackage>> parse_conda_forge_search_output(std::string_view output) {
    // The parser owns the memory behind the elements and their string views, so it must outlive
    // the loop, and the packages take copies.
    simdjson::dom::parser parser;
    element document;
    if (const auto error = parser.parse(simdjson::padded_string(output)).get(document)) {
        return fail(AppError::conda(fmt::format("无法解析 conda-forge 搜索结果: {}", simdjson::error_message(error))));
    }
    std::vector<RemotePackage> packages;
    const auto records = records_of(document);
    // Valid JSON of an unknown shape means no packages, not an error.
    if (!records) return packages;
    std::unordered_set<std::string> seen;
    for (const element record : *records) {
        std::string_view written;
        if (record["name"].get_string().get(written) != simdjson::SUCCESS) continue;
        const auto name = text::trim(written);
        if (name.empty() || !is_valid_package_name(name)) continue;
        // Only valid names reach the set, in lower case: after "GDAL" a later "gdal" is dropped,
        // and the first spelling is kept.
        if (!seen.insert(text::to_ascii_lower(name)).second) continue;
        packages.push_back({std::string(name), size_of(record), license_of(record)});
    }
    return packages;
}

Result<std::vector<RemotePackage>> run_conda_forge_search(const fs::path& sandbox_root, std::string_view query) {
    OQ_TRY_ASSIGN(const auto micromamba, sandbox::resolve_sandbox_micromamba(sandbox_root));
    // If the root folder cannot be created, the search still runs with the path it would have had.
    const auto mamba_root =
        sandbox::ensure_mamba_root(sandbox_root).value_or(sandbox::resolve_mamba_root(sandbox_root));

    const platform::ProcessCommand command{
        .program = micromamba,
        .args = {"search", std::string(query), "-c", "conda-forge", "--override-channels", "--json"},
        .env = {{"MAMBA_ROOT_PREFIX", mamba_root.string()}},
    };
    const auto ran = platform::run_process(command, {}, overrides::kSearchTimeout.resolve());
    if (!ran) {
        // The time limit gets its own message, so that a slow search is not reported as a failed
        // start.
        if (ran.error() == std::errc::timed_out) return fail(AppError::conda("conda-forge 搜索超时"));
        return fail(AppError::conda(fmt::format("启动 micromamba search 失败: {}", ran.error().message())));
    }
    const auto out = text::to_utf8_lossy(ran->out);
    const auto err = text::to_utf8_lossy(ran->err);
    if (ran->status.success()) return parse_conda_forge_search_output(out);

    if (text::is_blank(out) && text::is_blank(err)) return fail(AppError::conda("conda-forge 搜索失败"));
    // After a failed exit, output counts only if it parses and holds at least one package.
    // Otherwise the first line of the error stream explains the failure.
    if (auto answer = parse_conda_forge_search_output(out); answer && !answer->empty()) return answer;
    return fail(AppError::conda(fmt::format("conda-forge 搜索失败: {}", err.empty() ? "未知错误" : first_line(err))));
}

}  // namespace orbiquill::conda
