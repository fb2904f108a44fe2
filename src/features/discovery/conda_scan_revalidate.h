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
    // With DetailUse::Written: per environment of the result, in its order, the stored detail that stands for its
    // packages and history (views into the cache that was checked), or empty where the result holds them.
    std::vector<std::string_view> details;
};

// Whether a kept environment's stored detail is read into the result, or left for the answer's text where
// is_written_detail passes it.
enum class DetailUse { Read, Written };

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
// still be reading them into the rows.
[[nodiscard]] RevalidationOutcome rescan_volume_environments(const CachedVolumeScan& cached,
                                                             std::span<const std::string> stored_roots,
                                                             bool stored_is_exe, std::span<const fs::path> mount_paths,
                                                             DetailUse use = DetailUse::Read,
                                                             const std::function<void()>& details_read = {});

// With rows, the transaction of a full scan; without, whether this check is still the newest of its volume.
[[nodiscard]] Result<bool> store_revalidated_scan(db::Connection& connection, const RevalidationOutcome& outcome,
                                                  std::uint64_t generation);

[[nodiscard]] Result<CondaCacheRefresh> revalidate_conda_env_cache(db::DbState& db, std::string_view volume_name);
// Its answer as text: serialize_cache_refresh of it, with the stored details of unchanged environments that
// is_written_detail passes put in as they are stored, unread.
[[nodiscard]] Result<std::string> write_conda_env_cache_refresh(db::DbState& db, std::string_view volume_name);

}  // namespace orbiquill::conda
