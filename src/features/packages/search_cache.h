// conda-forge's answers to package searches, kept per query below a volume's sandbox and fresh for a day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::int64_t kSearchCacheFreshSeconds = 86'400;

struct RemotePackage {
    std::string name;  // as conda-forge writes it
    std::uint64_t size_bytes = 0;
    std::optional<std::string> license;

    bool operator==(const RemotePackage&) const = default;
};
void describe(json::RecordSchema<RemotePackage>& schema);

struct SearchCacheFile {
    std::uint32_t version = 1;
    std::string query;  // the cache key
    std::uint64_t fetched_at_unix = 0;
    std::vector<RemotePackage> packages;
};
void describe(json::RecordSchema<SearchCacheFile>& schema);

// The trimmed query with ASCII letters lower-cased. The query must be a valid package name.
std::string search_cache_key(std::string_view query);

// <sandbox root>/cache/conda-forge-search/<key>.json
fs::path search_cache_path(const fs::path& sandbox_root, std::string_view query);

// None for a missing, unreadable, malformed or empty entry, and for a stale one unless `allow_stale`.
std::optional<std::vector<RemotePackage>> read_search_cache(const fs::path& sandbox_root, std::string_view query,
                                                            bool allow_stale);

// Through a temporary file and a rename; a failure is ignored.
void write_search_cache(const fs::path& sandbox_root, std::string_view key, const std::vector<RemotePackage>& packages);

}  // namespace orbiquill::conda
