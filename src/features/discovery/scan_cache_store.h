// The tables conda_scan_volumes and conda_env_cache: the last scan of each volume. Volume names are trimmed, and
// matched by the platform's rule (platform/path_case.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "features/discovery/scan_cache_rows.h"

namespace orbiquill::db {

inline constexpr std::size_t kMaxDetailJsonBytes = 8 * 1024 * 1024;

// Empty for a volume that was never scanned.
[[nodiscard]] Result<std::optional<conda::CondaScanVolumeRow>> load_scan_volume_row(Connection& connection,
                                                                                    std::string_view volume_name);

enum class DetailColumn { Read, Skip };

// By installation root, then name, then prefix. Skipping the detail texts, which can reach megabytes each, makes this
// quick enough for a list.
[[nodiscard]] Result<std::vector<conda::CondaEnvCacheRow>> list_env_cache_rows(
    Connection& connection, std::string_view volume_name, DetailColumn detail = DetailColumn::Read);

// Puts the scan in the place of the volume's earlier one; the caller ends the transaction. A detail text that is not
// JSON, or longer than kMaxDetailJsonBytes, is left out.
[[nodiscard]] Result<> replace_volume_scan_rows(Transaction& transaction, const conda::VolumeScanRows& rows);

// Removes every volume that is not among the present ones, and returns how many those were.
[[nodiscard]] Result<std::size_t> prune_scan_cache_volumes(Connection& connection,
                                                           std::span<const std::string> present_names);

}  // namespace orbiquill::db
