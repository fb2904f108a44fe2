/*
 * Finds what pip has installed by reading the metadata folders on disk, without running Python.
 * The scan walks the candidate directories in order, takes name and version from each metadata
 * text, maps the name to the catalogue's and keeps the pip-only packages. One normalised key
 * serves both the exclusion list and the check for duplicates, so the first folder found for a
 * package supplies its version.
 */
#include "features/discovery/site_packages.h"

#include <algorithm>
#include <system_error>

#include "features/discovery/detect_conda_env.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// The value of a "Key:" line, or none for another line.
std::optional<std::string_view> header_value(std::string_view line, std::string_view key) {
    // The key includes the colon, so "Name:" does not match a longer header that merely starts
    // with the same word; the case must match too.
    if (!line.starts_with(key)) return std::nullopt;
    return text::trim(line.substr(key.size()));
}

// Text that is not UTF-8 counts as absent, which sends read_dist_metadata on from METADATA to
// PKG-INFO.
std::optional<std::string> metadata_text(const fs::path& file) {
    auto content = read_environment_file(file, platform::LastLink::Refuse);
    if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
    return std::move(*content);
}

}  // namespace

bool is_metadata_name(std::string_view name) {
    return name.ends_with(".dist-info") || name.ends_with(".egg-info");
}

std::vector<fs::path> site_packages_dirs(const fs::path& prefix) {
    std::vector<fs::path> dirs{prefix / "Lib" / "site-packages"};
    std::error_code error;
    // A missing lib sets the error and the loop does not run. Where file names ignore case, lib
    // and Lib are one directory and can be listed twice; the scan drops the repeats.
    for (fs::directory_iterator it(prefix / "lib", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("python")) dirs.push_back(it->path() / "site-packages");
    }
    dirs.push_back(prefix / "lib" / "site-packages");
    return dirs;
}

std::optional<DistMetadata> read_dist_metadata(const fs::path& folder) {
    auto content = metadata_text(folder / "METADATA");
    if (!content) content = metadata_text(folder / "PKG-INFO");
    if (!content) return std::nullopt;

    std::optional<std::string> name;
    std::optional<std::string> version;
    std::string_view rest = *content;
    // The first value of each header counts: "Name: torch\r\nVersion: 2.1" gives "torch" and
    // "2.1". The last line may lack its newline; the rest then becomes empty and ends the loop.
    while (!rest.empty() && !(name && version)) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!name) {
            if (const auto value = header_value(line, "Name:")) {
                name.emplace(*value);
                continue;
            }
        }
        if (!version) {
            if (const auto value = header_value(line, "Version:")) version.emplace(*value);
        }
    }
    if (!name || name->empty()) return std::nullopt;
    return DistMetadata{std::move(*name), version.value_or("")};
}

std::vector<PipPackageEntry> scan_site_packages(const fs::path& prefix, const std::set<std::string>& leave_out) {
    std::set<std::string> left_out;
    for (const auto& name : leave_out) left_out.insert(normalize_package_name(name));

    std::vector<PipPackageEntry> entries;
    std::set<std::string> seen;
    for (const auto& dir : site_packages_dirs(prefix)) {
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const auto file_name = it->path().filename().string();
            std::error_code type_error;
            if (!is_metadata_name(file_name) || !text::is_valid_utf8(file_name) || !it->is_directory(type_error)) {
                continue;
            }
            auto metadata = read_dist_metadata(it->path());
            if (!metadata) continue;
            // The catalogue's name has to be found first, because the pip-only test and the key
            // both work on it.
            auto reported =
                catalogue_name_of_distribution(metadata->name).value_or(text::to_ascii_lower(metadata->name));
            if (!is_pypi_only_package(reported)) continue;
            auto key = normalize_package_name(reported);
            // The insertion is also the duplicate test, and it comes second because it moves the
            // key away.
            if (left_out.contains(key) || !seen.insert(std::move(key)).second) continue;
            entries.push_back({std::move(reported), std::move(metadata->version)});
        }
    }
    // Directory iteration promises no order, so the list is sorted to keep it from depending on
    // the file system.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PipPackageEntry& a, const PipPackageEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace orbiquill::conda
