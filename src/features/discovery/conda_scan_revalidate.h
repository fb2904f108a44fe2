// The cheap check of a volume's cached scan against the disk: every environment that can be found is fingerprinted,
// unchanged ones keep their rows, new and changed ones are deep-scanned, vanished ones are dropped, and the cache is
// written again only when something changed. Without a trusted cache, or when the mount paths no longer match, the
// volume is scanned in full; an unmounted volume answers its cache untouched.
#pragma once

#include <cstdint>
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
};

struct CondaCacheRefresh {
    bool applied = false;
    bool volume_mounted = false;
    bool full_scan = false;
    CondaScanResult result;
};

void describe(json::RecordSchema<CondaCacheRefresh>& schema);

// The text by which mount paths are compared: canonical where possible.
std::string cache_key_path(const fs::path& path);

[[nodiscard]] RevalidationOutcome rescan_volume_environments(const CachedVolumeScan& cached,
                                                             std::span<const std::string> stored_roots,
                                                             bool stored_is_exe, std::span<const fs::path> mount_paths);

// With rows, the transaction of a full scan; without, whether this check is still the newest of its volume.
[[nodiscard]] Result<bool> store_revalidated_scan(db::Connection& connection, const RevalidationOutcome& outcome,
                                                  std::uint64_t generation);

[[nodiscard]] Result<CondaCacheRefresh> revalidate_conda_env_cache(db::DbState& db, std::string_view volume_name);

}  // namespace orbiquill::conda
