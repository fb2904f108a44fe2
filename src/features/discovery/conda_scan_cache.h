// The scan cache: the last conda scan of each volume in the local database, with a cheap fingerprint per
// environment that tells a later check whether it changed, and a per-volume generation by which only the scan or
// check that started last may store its result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "db/sqlite.h"
#include "db/state.h"
#include "features/discovery/detect_conda_env.h"
#include "features/discovery/detect_conda_records.h"
#include "features/discovery/scan_cache_rows.h"
#include "features/discovery/scan_cache_store.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kCacheLogTarget = "conda_scan_cache";

// Rows written with another revision are not trusted.
inline constexpr std::int32_t kScannerRevision = 1;

struct EnvFingerprint {
    std::int64_t meta_file_count = 0;
    std::int64_t meta_mtime_ms = 0;
    std::int64_t history_len = -1;
    std::string history_hash;  // FNV-1a 64 of the history file, 16 hex digits; empty without one
    std::int64_t pip_dist_count = 0;
    std::int64_t pip_mtime_ms = 0;

    bool operator==(const EnvFingerprint&) const = default;
};

enum class ScanFingerprintError { Unreadable, NotAnEnvironment };

// The key of a prefix: canonical where it exists. Letter case counts where the platform's paths tell it apart.
std::string normalize_cache_path(const fs::path& prefix);

[[nodiscard]] tl::expected<EnvFingerprint, ScanFingerprintError> fingerprint_environment(const fs::path& prefix);

std::string fnv1a_hex(std::string_view bytes);

// The same for many prefixes, side by side, in their order.
std::vector<tl::expected<EnvFingerprint, ScanFingerprintError>> fingerprint_environments(
    const std::vector<fs::path>& prefixes);

EnvFingerprint fingerprint_of(const CondaEnvCacheRow& row);

// A detail above the database's limit is stored as none.
CondaEnvCacheRow build_env_cache_row(std::string_view volume_name, std::string installation_root,
                                     std::string_view conda_version, const fs::path& prefix,
                                     const CondaEnvironmentInfo& env, const EnvFingerprint& fingerprint,
                                     const VolumeLayout* layout = nullptr);

// The environment folder that an interpreter path names: the folder holding it, or the one above bin.
fs::path prefix_of_python(const fs::path& python_path);

// Builds every row, fingerprints included; call it before taking the database. A second environment with the key of
// an earlier one is left out.
VolumeScanRows scan_rows_from_result(const CondaScanResult& result, const VolumeLayout* layout = nullptr);

// The detail texts of a scan's rows, for serialize_scan_result: per environment in the order it is written, its row's
// (an environment and its row share the Python path), or empty where there is none.
std::vector<std::string_view> scan_details(const CondaScanResult& result, const VolumeScanRows& rows);

std::uint64_t bump_scan_generation(std::string_view volume_name);
bool is_scan_generation_current(std::string_view volume_name, std::uint64_t generation);

// Replaces the volume's cache in one transaction, unless a newer generation exists (tested after BEGIN and again
// before COMMIT). False when superseded.
[[nodiscard]] Result<bool> store_scan_rows(db::Connection& connection, const VolumeScanRows& rows,
                                           std::uint64_t generation);
[[nodiscard]] Result<bool> store_full_scan(db::Connection& connection, const CondaScanResult& result,
                                           std::uint64_t generation);

// Test builds only: runs between the write and the second generation test.
void set_store_hook_for_tests(void (*hook)());

struct CachedVolumeScan {
    std::string volume_name;  // trimmed
    std::vector<CondaEnvCacheRow> rows;
    std::optional<CondaScanVolumeRow> volume;
};

[[nodiscard]] Result<CachedVolumeScan> load_cached_scan(db::Connection& connection, std::string_view volume_name,
                                                        db::DetailColumn detail = db::DetailColumn::Read);

// The environment a row stands for; a detail that is absent or unreadable gives no packages and no history.
CondaEnvironmentInfo parse_env_detail(const CondaEnvCacheRow& row);
// The same from a detail read already.
CondaEnvironmentInfo env_from_row(const CondaEnvCacheRow& row, std::optional<EnvDetail> detail);

// Installations by root text, environments by name, then Python path.
CondaScanResult merge_cached_rows(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows);
// The text of merge_cached_rows, after `start`, with every detail that is_written_detail passes put in as it is
// stored.
std::string serialize_cached_scan(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows,
                                  std::string start = {});
// The rows' indices in the order in which merge_cached_envs puts their environments.
std::vector<std::size_t> merged_order(const std::vector<CondaEnvCacheRow>& rows,
                                      const std::vector<CondaEnvironmentInfo>& envs);
// With the environment of each row given, in the rows' order.
CondaScanResult merge_cached_envs(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows,
                                  std::vector<CondaEnvironmentInfo> envs);

// The text of `result` after `start`, the packages and history of each environment, in the order they are written,
// read from the table in place: from the stored detail of `rows[i]` for an index `i` of `detail_rows` (one that
// is_written_detail passes as it is stored, another read and written again), or the environment's own where there is
// none or the detail cannot be read. `own_bytes` is about what the environments' own take.
[[nodiscard]] Result<std::string> write_with_stored_details(db::Connection& connection, const CondaScanResult& result,
                                                            const std::vector<CondaEnvCacheRow>& rows,
                                                            std::span<const std::optional<std::size_t>> detail_rows,
                                                            std::string start, std::size_t own_bytes = 0);

struct CondaCacheLoad {
    bool hit = false;
    bool volume_mounted = false;
    std::optional<CondaScanResult> result;
};

void describe(json::RecordSchema<CondaCacheLoad>& schema);
// Its compact JSON, keys in field order, as serialize_scan_result writes the result.
std::string serialize_cache_load(const CondaCacheLoad& load);

[[nodiscard]] Result<CondaCacheLoad> load_conda_env_cache(db::DbState& db, std::string_view volume_name);
// Its answer as text: serialize_cache_load of it, with every stored detail that is_written_detail passes put in as it
// is stored, unread.
[[nodiscard]] Result<std::string> write_conda_env_cache_load(db::DbState& db, std::string_view volume_name);

}  // namespace orbiquill::conda
