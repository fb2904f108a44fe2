// The cheap check of a volume's cached scan against the disk: every environment that can be found is fingerprinted,
// unchanged ones keep their rows, new and changed ones are deep-scanned, vanished ones are dropped, and the cache is
// written again only when something changed. Without a trusted cache, or when the mount paths no longer match, the
// volume is scanned in full; an unmounted volume answers its cache untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/state.h"
#include "features/discovery/conda_scan_cache.h"
#include "json/fwd.h"

namespace orbiquill::conda {

struct RevalidationOutcome {
    CondaScanResult result;
    std::optional<VolumeScanRows> rows;  // none when nothing is to be written
    bool volume_mounted = false;
    bool full_scan = false;
    // With DetailUse::Written: per environment of the result, in its order, the row of the cache that was checked
    // whose stored detail stands for its packages and history, or none where the result holds them.
    std::vector<std::optional<std::size_t>> detail_rows;
};

// Whether a kept environment's stored detail is read into the result, or left in the table for the answer's text.
enum class DetailUse { Read, Written };

// What a cached row's stored detail is, as the check needs to know it without holding the text: none, in the form
// that is_written_detail passes, readable otherwise, or not readable.
enum class StoredDetail { None, Written, Readable, Unreadable };

struct CondaCacheRefresh {
    bool applied = false;
    bool volume_mounted = false;
    bool full_scan = false;
    CondaScanResult result;
};

void describe(json::RecordSchema<CondaCacheRefresh>& schema);
// Its compact JSON, keys in field order, as serialize_scan_result writes the result (with the details given).
std::string serialize_cache_refresh(const CondaCacheRefresh& refresh, std::span<const std::string_view> details = {});

// The text by which mount paths are compared: canonical where possible.
std::string cache_key_path(const fs::path& path);

// `details_read`, when given, is called before the rows' details are first looked at: until then another thread may
// still be reading them into the rows (DetailUse::Read), or checking them in the table (DetailUse::Written: it gives
// the kind of each row's detail; where it gives none, the kinds are those of the rows' texts).
[[nodiscard]] RevalidationOutcome rescan_volume_environments(
    const CachedVolumeScan& cached, std::span<const std::string> stored_roots, bool stored_is_exe,
    std::span<const fs::path> mount_paths, DetailUse use = DetailUse::Read,
    const std::function<std::vector<StoredDetail>()>& details_read = {});

// With rows, the transaction of a full scan; without, whether this check is still the newest of its volume.
[[nodiscard]] Result<bool> store_revalidated_scan(db::Connection& connection, const RevalidationOutcome& outcome,
                                                  std::uint64_t generation);

[[nodiscard]] Result<CondaCacheRefresh> revalidate_conda_env_cache(db::DbState& db, std::string_view volume_name);
// Its answer as text: serialize_cache_refresh of it, with the stored details of unchanged environments that
// is_written_detail passes put in as they are stored, unread.
[[nodiscard]] Result<std::string> write_conda_env_cache_refresh(db::DbState& db, std::string_view volume_name);

}  // namespace orbiquill::conda
