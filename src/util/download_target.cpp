/*
 * Looks for a free name by probing the folder: first the wanted name, then numbered variants of
 * it, and at last one made from the clock. It only looks and creates nothing.
 */
#include "util/download_target.h"

#include <fmt/format.h>

#include "runtime/clock.h"

namespace orbiquill {
namespace {

namespace fs = std::filesystem;

constexpr int kFirstClashNumber = 2;
constexpr int kLastClashNumber = 999;

// A link counts as taken even when it leads nowhere, so that nothing is written through it.
bool is_taken(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A path that cannot be examined counts as free, so the search ends there instead of running
    // through all the numbers.
    return !error && status.type() != fs::file_type::not_found;
}

}  // namespace

fs::path unused_download_path(const fs::path& folder, const fs::path& file_name, std::string_view default_stem,
                              std::string_view default_extension) {
    const auto candidate = folder / file_name;
    if (!is_taken(candidate)) return candidate;

    const auto written_stem = candidate.stem().string();
    const auto written_extension = candidate.extension().string();
    const auto stem = written_stem.empty() ? std::string(default_stem) : written_stem;
    // The path's extension includes its dot, so ".csv" becomes "csv". A name that ends in a bare
    // dot has the extension "." and gets the default.
    const auto extension = written_extension.size() > 1 ? written_extension.substr(1) : std::string(default_extension);
    const auto numbered = [&](auto number) { return folder / fmt::format("{}-{}.{}", stem, number, extension); };
    for (int number = kFirstClashNumber; number <= kLastClashNumber; ++number) {
        if (auto path = numbered(number); !is_taken(path)) return path;
    }
    return numbered(current_clock().unix_seconds());
}

}  // namespace orbiquill
