#include "features/packages/search_cache.h"

#include "json/codec.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::conda_template";
constexpr std::uint32_t kCacheVersion = 1;
// The sandbox may lie on a volume that other systems write to; far larger than any answer of the search.
constexpr std::size_t kMaxCacheFileBytes = std::size_t{32} << 20;

bool is_fresh(std::uint64_t fetched_at_unix) {
    const auto now = current_clock().unix_seconds();
    if (now <= 0) return true;
    const auto fetched = static_cast<std::int64_t>(std::min<std::uint64_t>(fetched_at_unix, now));
    return now - fetched <= kSearchCacheFreshSeconds;
}

}  // namespace

void describe(json::RecordSchema<RemotePackage>& schema) {
    schema.named("RemotePackage", kModule);
    schema.field("name", &RemotePackage::name);
    schema.field("size_bytes", &RemotePackage::size_bytes).defaulted();
    schema.field("license", &RemotePackage::license);
}

void describe(json::RecordSchema<SearchCacheFile>& schema) {
    schema.named("SearchCacheFile", kModule);
    schema.field("version", &SearchCacheFile::version);
    schema.field("query", &SearchCacheFile::query);
    schema.field("fetched_at_unix", &SearchCacheFile::fetched_at_unix);
    schema.field("packages", &SearchCacheFile::packages);
}

std::string search_cache_key(std::string_view query) {
    return text::to_ascii_lower(text::trim(query));
}

fs::path search_cache_path(const fs::path& sandbox_root, std::string_view query) {
    return sandbox_root / "cache" / "conda-forge-search" / (search_cache_key(query) + ".json");
}

std::optional<std::vector<RemotePackage>> read_search_cache(const fs::path& sandbox_root, std::string_view query,
                                                            bool allow_stale) {
    const auto text = platform::read_outside_file(search_cache_path(sandbox_root, query), kMaxCacheFileBytes);
    if (!text) return std::nullopt;
    auto file = json::decode_text<SearchCacheFile>(*text);
    if (!file || file->version != kCacheVersion || file->packages.empty()) return std::nullopt;
    if (!allow_stale && !is_fresh(file->fetched_at_unix)) return std::nullopt;
    return std::move(file->packages);
}

void write_search_cache(const fs::path& sandbox_root, std::string_view key,
                        const std::vector<RemotePackage>& packages) {
    const auto path = search_cache_path(sandbox_root, key);
    if (!ensure_directory(path.parent_path())) return;
    const SearchCacheFile file{
        .version = kCacheVersion,
        .query = std::string(key),
        .fetched_at_unix = static_cast<std::uint64_t>(std::max<std::int64_t>(current_clock().unix_seconds(), 0)),
        .packages = packages,
    };
    // The cache is only a shortcut: a failed write leaves the older file, or none.
    using fs::perms;
    (void)platform::write_file_atomically(
        path, json::to_compact(json::encode(file)),
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

}  // namespace orbiquill::conda
