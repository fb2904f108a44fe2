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

// The columns, then the detail's expression. A detail text from elsewhere is checked by SQLite, which builds no
// document; our own writer's is stored as it is.
constexpr std::string_view kInsertEnvironment = R"sql(
INSERT INTO conda_env_cache ({}, cached_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, {}, ?22, ?23))sql";
constexpr std::string_view kCheckedDetail = "CASE WHEN json_valid(?21) THEN ?21 END";
constexpr std::string_view kWrittenDetail = "?21";

// A prefix that the volume holds already is written over in place, with the same parameters as the insertion: SQLite
// then writes only the pages whose bytes change, so that an unchanged environment costs its row and not its detail.
// The first placeholder sets the detail (kDetailSet), or is empty for a row whose stored detail stays, ?21 unused.
constexpr std::string_view kUpdateEnvironment = R"sql(
UPDATE conda_env_cache SET volume_name = ?2, installation_root = ?3, conda_version = ?4, on_removable = ?5, name = ?6,
    python_path = ?7, python_version = ?8, package_count = ?9, location_kind = ?10, is_base = ?11,
    disk_usage_bytes = ?12, created_at = ?13, last_used_at = ?14, meta_file_count = ?15, meta_mtime_ms = ?16,
    history_len = ?17, history_hash = ?18, pip_dist_count = ?19, pip_mtime_ms = ?20, {}
    scanner_revision = ?22, cached_at_ms = ?23
WHERE prefix = ?1 AND volume_name = ?2 COLLATE {})sql";
constexpr std::string_view kDetailSet = "detail_json = {},";
constexpr std::string_view kSelectPrefixes = "SELECT prefix FROM conda_env_cache WHERE volume_name = ?1 COLLATE {}";
constexpr std::string_view kDeletePrefix = "DELETE FROM conda_env_cache WHERE prefix = ?1";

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

std::optional<std::string_view> detail_within_limit(const std::optional<std::string>& detail_json, bool written) {
    if (!detail_json) return std::nullopt;
    const auto detail = text::trim(*detail_json);
    if (detail.size() > kMaxDetailJsonBytes) return std::nullopt;
    // json_valid would take a NUL for the end of the text; our writer escapes every one.
    if (!written && detail.find('\0') != std::string_view::npos) return std::nullopt;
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
    // Sorted without the details, which the sort would copy whole; each is read afterwards by its key.
    std::string columns(kEnvironmentColumns);
    columns.replace(columns.find("detail_json"), 11, "NULL");
    OQ_TRY_ASSIGN(auto rows, connection.query(fmt::format(kSelectEnvironments, columns, volume_name_collation()),
                                              {text::trim(volume_name)}, read_environment));
    if (detail == DetailColumn::Skip) return rows;
    OQ_TRY(read_env_cache_details(connection, rows));
    return rows;
}

Result<> read_env_cache_details(Connection& connection, std::vector<conda::CondaEnvCacheRow>& rows) {
    // Copied once, from the table's pages into a text of the right size.
    OQ_TRY_ASSIGN(auto details, StoredDetails::open(connection, rows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& detail = rows[i].detail_json;
        const auto size = details.size(i);
        if (!size) {
            detail.reset();
            continue;
        }
        detail.emplace().reserve(*size);
        OQ_TRY(details.append_to(i, *detail));
    }
    return {};
}

Result<StoredDetails> StoredDetails::open(Connection& connection, const std::vector<CondaEnvCacheRow>& rows) {
    StoredDetails details;
    OQ_TRY_ASSIGN(auto select,
                  connection.prepare("SELECT rowid, typeof(detail_json) FROM conda_env_cache WHERE prefix = ?1"));
    for (const auto& row : rows) {
        std::int64_t rowid = 0;
        std::string type = "null";
        OQ_TRY(select.for_each_row({row.prefix}, [&](const Row& found) { return found.read(rowid, type); }));
        details.rowids_.push_back(rowid);
        if (type == "null") {
            details.sizes_.emplace_back();
            continue;
        }
        // As a read into a string would, a value that is not text fails.
        if (type != "text") return fail(AppError::from_sqlite_error("column detail_json does not hold text"));
        if (details.bytes_) {
            OQ_TRY(details.bytes_->move_to(rowid));
        } else {
            OQ_TRY_ASSIGN(details.bytes_, connection.open_stored_bytes("conda_env_cache", "detail_json", rowid));
        }
        details.sizes_.push_back(details.bytes_->size());
    }
    return details;
}

Result<> StoredDetails::append_to(std::size_t row, std::string& out) {
    if (!sizes_[row] || *sizes_[row] == 0) return {};
    OQ_TRY(bytes_->move_to(rowids_[row]));
    const auto at = out.size();
    out.resize(at + *sizes_[row]);
    if (auto read = bytes_->read(out.data() + at, *sizes_[row]); !read) {
        out.resize(at);
        return read;
    }
    return {};
}

Result<> replace_volume_scan_rows(Transaction& transaction, const conda::VolumeScanRows& rows) {
    const CondaScanVolumeRow& volume = rows.volume;
    const auto volume_name = text::trim(volume.volume_name);
    if (volume_name.empty()) return fail(AppError::database("写入扫描缓存失败：卷名为空"));
    const auto now = std::max<std::int64_t>(current_clock().unix_millis(), 1);

    Connection& connection = transaction.connection();
    const auto collation = volume_name_collation();
    OQ_TRY(connection.execute("DELETE FROM conda_scan_volumes WHERE volume_name = ?1", {volume_name}));
    OQ_TRY(connection.execute(kInsertVolume, {volume_name, to_json_column(volume.mount_paths), volume.is_exe,
                                              to_json_column(volume.roots), volume.scanner_revision, now}));

    // The volume's rows that this scan has not are removed; the others are written over.
    OQ_TRY_ASSIGN(const auto stored,
                  connection.query(fmt::format(kSelectPrefixes, collation), {volume_name}, read_value<std::string>));
    std::set<std::string_view> kept;
    for (const auto& env : rows.environments) kept.insert(env.prefix);
    OQ_TRY_ASSIGN(auto remove, connection.prepare(kDeletePrefix));
    std::set<std::string_view> held;
    for (const auto& prefix : stored) {
        if (kept.contains(prefix)) {
            held.insert(prefix);
        } else {
            OQ_TRY(remove.execute({prefix}));
        }
    }

    const bool written = rows.details_written;
    const auto detail = written ? kWrittenDetail : kCheckedDetail;
    OQ_TRY_ASSIGN(auto insert, connection.prepare(fmt::format(kInsertEnvironment, kEnvironmentColumns, detail)));
    OQ_TRY_ASSIGN(auto update,
                  connection.prepare(fmt::format(kUpdateEnvironment, fmt::format(kDetailSet, detail), collation)));
    std::optional<Statement> update_keeping;
    for (std::size_t i = 0; i < rows.environments.size(); ++i) {
        const auto& env = rows.environments[i];
        const auto write = [&](Statement& statement) {
            // clang-format off
            return statement.execute({
                env.prefix, volume_name, env.installation_root, env.conda_version, env.on_removable, env.name,
                env.python_path, env.python_version, env.package_count, env.location_kind, env.is_base,
                non_negative_or_zero(env.disk_usage_bytes), env.created_at, env.last_used_at, env.meta_file_count,
                env.meta_mtime_ms, env.history_len, env.history_hash, env.pip_dist_count, env.pip_mtime_ms,
                detail_within_limit(env.detail_json, written), env.scanner_revision, now});
            // clang-format on
        };
        if (i < rows.details_kept.size() && rows.details_kept[i]) {
            if (held.erase(env.prefix) == 0) continue;
            if (!update_keeping) {
                OQ_TRY_ASSIGN(update_keeping, connection.prepare(fmt::format(kUpdateEnvironment, "", collation)));
            }
            OQ_TRY(write(*update_keeping));
            continue;
        }
        // A prefix given twice is inserted the second time too, and refused as the table's key demands.
        if (held.erase(env.prefix) != 0) {
            OQ_TRY_ASSIGN(const auto changed, write(update));
            if (changed != 0) continue;
        }
        OQ_TRY(write(insert));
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
