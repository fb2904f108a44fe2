#include "features/discovery/scan_cache_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "db/columns.h"
#include "db/schema.h"
#include "platform/path_case.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::db {
namespace {

using conda::CondaEnvCacheRow;
using conda::CondaScanVolumeRow;

constexpr std::string_view kSelectVolume = R"sql(
SELECT volume_name, mount_paths_json, is_exe, roots_json, scanner_revision
FROM conda_scan_volumes
WHERE volume_name = ?1)sql";

constexpr std::string_view kInsertVolume = R"sql(
INSERT INTO conda_scan_volumes (volume_name, mount_paths_json, is_exe, roots_json, scanner_revision, scanned_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6))sql";

constexpr std::string_view kEnvironmentColumns = R"sql(
prefix, volume_name, installation_root, conda_version, on_removable, name, python_path, python_version,
package_count, location_kind, is_base, disk_usage_bytes, created_at, last_used_at,
meta_file_count, meta_mtime_ms, history_len, history_hash, pip_dist_count, pip_mtime_ms,
detail_json, scanner_revision)sql";

// The volume_name of conda_env_cache has no collation of its own, so these name it.
constexpr std::string_view kSelectEnvironments =
    "SELECT {} FROM conda_env_cache WHERE volume_name = ?1 COLLATE {} ORDER BY installation_root, name, prefix";
constexpr std::string_view kDeleteEnvironments = "DELETE FROM conda_env_cache WHERE volume_name = ?1 COLLATE {}";

// SQLite checks megabytes of detail text much faster than our reader could, as it builds no document.
constexpr std::string_view kInsertEnvironment = R"sql(
INSERT INTO conda_env_cache ({}, cached_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20,
    CASE WHEN json_valid(?21) THEN ?21 END, ?22, ?23))sql";

// The strings of a JSON array; anything else in the text is passed over.
std::vector<std::string> strings_in(std::string_view column) {
    std::vector<std::string> strings;
    const auto document = json::parse(column);
    if (!document || !document->is_array()) return strings;
    for (const Json& item : *document) {
        if (item.is_string()) strings.push_back(item.get<std::string>());
    }
    return strings;
}

std::optional<std::string_view> detail_within_limit(const std::optional<std::string>& detail_json) {
    if (!detail_json) return std::nullopt;
    const auto detail = text::trim(*detail_json);
    // json_valid would take a NUL for the end of the text.
    if (detail.size() > kMaxDetailJsonBytes || detail.find('\0') != std::string_view::npos) return std::nullopt;
    return detail;
}

Result<CondaScanVolumeRow> read_volume(const Row& row) {
    CondaScanVolumeRow volume;
    std::string mount_paths;
    std::string roots;
    OQ_TRY(row.read(volume.volume_name, mount_paths, volume.is_exe, roots, volume.scanner_revision));
    volume.mount_paths = strings_in(mount_paths);
    volume.roots = strings_in(roots);
    return volume;
}

Result<CondaEnvCacheRow> read_environment(const Row& row) {
    CondaEnvCacheRow env;
    OQ_TRY(row.read(env.prefix, env.volume_name, env.installation_root, env.conda_version, env.on_removable, env.name,
                    env.python_path, env.python_version, env.package_count, env.location_kind, env.is_base,
                    env.disk_usage_bytes, env.created_at, env.last_used_at, env.meta_file_count, env.meta_mtime_ms,
                    env.history_len, env.history_hash, env.pip_dist_count, env.pip_mtime_ms, env.detail_json,
                    env.scanner_revision));
    return env;
}

Result<> delete_volume(Connection& connection, std::string_view volume_name) {
    OQ_TRY(connection.execute(fmt::format(kDeleteEnvironments, volume_name_collation()), {volume_name}));
    OQ_TRY(connection.execute("DELETE FROM conda_scan_volumes WHERE volume_name = ?1", {volume_name}));
    return {};
}

std::string volume_key(std::string_view volume_name) {
    return platform::path_case_key(text::trim(volume_name));
}

}  // namespace

Result<std::optional<CondaScanVolumeRow>> load_scan_volume_row(Connection& connection, std::string_view volume_name) {
    if (text::is_blank(volume_name)) return fail(AppError::database("读取扫描缓存失败：卷名为空"));
    OQ_TRY_ASSIGN(auto volumes, connection.query(kSelectVolume, {text::trim(volume_name)}, read_volume));
    if (volumes.empty()) return std::nullopt;
    return std::move(volumes.front());
}

Result<std::vector<CondaEnvCacheRow>> list_env_cache_rows(Connection& connection, std::string_view volume_name,
                                                          DetailColumn detail) {
    std::string columns(kEnvironmentColumns);
    if (detail == DetailColumn::Skip) columns.replace(columns.find("detail_json"), 11, "NULL");
    return connection.query(fmt::format(kSelectEnvironments, columns, volume_name_collation()),
                            {text::trim(volume_name)}, read_environment);
}

Result<> replace_volume_scan_rows(Transaction& transaction, const conda::VolumeScanRows& rows) {
    const CondaScanVolumeRow& volume = rows.volume;
    const auto volume_name = text::trim(volume.volume_name);
    if (volume_name.empty()) return fail(AppError::database("写入扫描缓存失败：卷名为空"));
    const auto now = std::max<std::int64_t>(current_clock().unix_millis(), 1);

    Connection& connection = transaction.connection();
    OQ_TRY(delete_volume(connection, volume_name));
    OQ_TRY(connection.execute(kInsertVolume, {volume_name, to_json_column(volume.mount_paths), volume.is_exe,
                                              to_json_column(volume.roots), volume.scanner_revision, now}));
    OQ_TRY_ASSIGN(auto insert, connection.prepare(fmt::format(kInsertEnvironment, kEnvironmentColumns)));
    for (const auto& env : rows.environments) {
        // clang-format off
        OQ_TRY(insert.execute({
            env.prefix, volume_name, env.installation_root, env.conda_version, env.on_removable, env.name,
            env.python_path, env.python_version, env.package_count, env.location_kind, env.is_base,
            non_negative_or_zero(env.disk_usage_bytes), env.created_at, env.last_used_at, env.meta_file_count,
            env.meta_mtime_ms, env.history_len, env.history_hash, env.pip_dist_count, env.pip_mtime_ms,
            detail_within_limit(env.detail_json), env.scanner_revision, now}));
        // clang-format on
    }
    return {};
}

Result<std::size_t> prune_scan_cache_volumes(Connection& connection, std::span<const std::string> present_names) {
    std::set<std::string> present;
    for (const auto& name : present_names) present.insert(volume_key(name));

    OQ_TRY_ASSIGN(const auto cached_names,
                  connection.query("SELECT volume_name FROM conda_scan_volumes", {}, read_value<std::string>));
    std::size_t pruned = 0;
    for (const auto& name : cached_names) {
        if (present.contains(volume_key(name))) continue;
        // One transaction each: a volume row without its environments would read as a volume that has none.
        OQ_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
        OQ_TRY(delete_volume(connection, name));
        OQ_TRY(transaction.commit());
        ++pruned;
    }
    return pruned;
}

}  // namespace orbiquill::db
