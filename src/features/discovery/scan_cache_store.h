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
// The detail texts of rows listed without them, each by its prefix; a row that is gone by now, or whose detail is
// NULL, has none. Only the details are written to.
[[nodiscard]] Result<> read_env_cache_details(Connection& connection, std::vector<conda::CondaEnvCacheRow>& rows);

// The detail texts of listed rows, read in place: each by its row's prefix, its size first, then its bytes copied
// once. A row that is gone by now, or whose detail is NULL, has none. It holds a read transaction while it lives.
class StoredDetails {
public:
    [[nodiscard]] static Result<StoredDetails> open(Connection& connection,
                                                    const std::vector<conda::CondaEnvCacheRow>& rows);

    // Per row, in the order given.
    std::optional<std::size_t> size(std::size_t row) const { return sizes_[row]; }
    // Appends the row's detail to `out`; nothing where it has none.
    [[nodiscard]] Result<> append_to(std::size_t row, std::string& out);

private:
    StoredDetails() = default;

    std::optional<StoredBytes> bytes_;
    std::vector<std::int64_t> rowids_;
    std::vector<std::optional<std::size_t>> sizes_;
};

// Puts the scan in the place of the volume's earlier one; the caller ends the transaction. A detail text longer than
// kMaxDetailJsonBytes is left out, and so is one that is not JSON unless the rows say their details are written. A row
// whose detail is kept leaves the table's detail text as it is.
[[nodiscard]] Result<> replace_volume_scan_rows(Transaction& transaction, const conda::VolumeScanRows& rows);

// Removes every volume that is not among the present ones, and returns how many those were.
[[nodiscard]] Result<std::size_t> prune_scan_cache_volumes(Connection& connection,
                                                           std::span<const std::string> present_names);

}  // namespace orbiquill::db
