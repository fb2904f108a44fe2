/*
 * Stores the result of a volume scan as database rows and turns such rows back into scan results
 * or their JSON text. On the way in, scan_rows_from_result builds the rows with fingerprints and
 * detail texts, and store_scan_rows writes them in one transaction if the scan's generation is
 * still current. On the way out, load_cached_scan reads the rows, and the merge and write
 * functions group them by installation root. Generation numbers are shared by the whole process
 * under one mutex. A caller draws one with bump_scan_generation before scanning and passes it on
 * when storing.
 */
#include "features/discovery/conda_scan_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "features/discovery/detect_hardware.h"
#include "features/discovery/parallel_scan.h"
#include "features/discovery/scan_cache_store.h"
#include "features/discovery/site_packages.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "platform/dir_entries.h"
#include "platform/path_case.h"
#include "sandbox/volumes.h"
#include "util/test_hook.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::conda_scan_cache";

// Runs between the row writes and the second generation check in store_scan_rows, so a test can
// bump the generation at exactly that point.
TestHook store_hook;

// Lib/site-packages, lib/site-packages, then lib/python*/site-packages in listing order.
std::vector<fs::path> fingerprint_site_dirs(const fs::path& prefix) {
    // These two are listed without a check that they exist. A missing lib folder or a listing
    // error ends the loop below and keeps what was found so far.
    std::vector<fs::path> dirs{prefix / "Lib" / "site-packages", prefix / "lib" / "site-packages"};
    std::error_code error;
    for (fs::directory_iterator it(prefix / "lib", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("python")) dirs.push_back(it->path() / "site-packages");
    }
    return dirs;
}

// Bumping and checking both go through this key, so " D " and "D" share one count.
std::string generation_key(std::string_view volume_name) {
    return platform::path_case_key(text::trim(volume_name));
}

// A function-local static is made on the first call, which the language guards against racing
// threads. Both functions that touch generations() hold this lock for their whole access.
std::mutex& generations_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Kept in memory alone, so the counts start afresh with each process.
std::map<std::string, std::uint64_t>& generations() {
    static std::map<std::string, std::uint64_t> map;
    return map;
}

// A detail over the limit is left out whole, because a cut JSON text could not be read back. The
// environment's row is stored all the same, without its packages and history.
std::optional<std::string> detail_text(const CondaEnvironmentInfo& env) {
    auto detail = serialize_env_detail(env.packages, env.history_transactions);
    if (detail.size() <= db::kMaxDetailJsonBytes) return detail;
    return std::nullopt;
}

}  // namespace

// The key by which rows are told apart. An existing prefix is resolved first, so that different
// spellings of one folder can meet in one key; a missing one is used as given. Where paths ignore
// case, backslashes become slashes before the case key is made, so C:\Envs\a and C:/Envs/a agree.
std::string normalize_cache_path(const fs::path& prefix) {
    std::error_code error;
    const bool exists = fs::exists(prefix, error);
    auto text = text::to_utf8_lossy((exists ? canonical_or_same(prefix) : prefix).string());
    if (platform::native_path_case() == platform::PathCase::Exact) return text;
    std::replace(text.begin(), text.end(), '\\', '/');
    return platform::path_case_key(text);
}

// 64-bit FNV-1a, a cheap way to notice changes and not a cryptographic hash. The result has 16
// digits, padded with zeros.
std::string fnv1a_hex(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast, a negative char would be sign-extended and flip the upper bits of the
        // hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:016x}", hash);
}

// Sums up the state of an environment in counts, newest times and a history hash, without reading
// package metadata. An incomplete listing of conda-meta is an error, so a partial count does not
// pass for a real fingerprint.
tl::expected<EnvFingerprint, ScanFingerprintError> fingerprint_environment(const fs::path& prefix) {
    const auto meta = prefix / "conda-meta";
    std::error_code error;
    if (std::ignore = fs::status(meta, error); error) return tl::unexpected(ScanFingerprintError::NotAnEnvironment);

    EnvFingerprint fingerprint;
    const auto listing = platform::list_dir_entries(meta);
    if (!listing.opened || !listing.complete) return tl::unexpected(ScanFingerprintError::Unreadable);
    for (const auto& entry : listing.entries) {
        // Folders and links are left out. Files with times 100 and 300 beside a folder with 900
        // give count 2 and time 300. Deleting the older file leaves the time at 300, so it is the
        // count that shows the change.
        if (entry.type == fs::file_type::directory || entry.type == fs::file_type::symlink) continue;
        ++fingerprint.meta_file_count;
        fingerprint.meta_mtime_ms = std::max(fingerprint.meta_mtime_ms, entry.mtime_ms);
    }
    if (fingerprint.meta_file_count == 0 && !fs::is_directory(meta, error)) {
        return tl::unexpected(ScanFingerprintError::NotAnEnvironment);
    }

    const auto history = meta / "history";
    if (std::ignore = fs::status(history, error); !error) {
        // A history that the scan skips counts as none here too.
        const auto content = read_environment_file(history, platform::LastLink::Follow);
        if (content) {
            fingerprint.history_len = static_cast<std::int64_t>(content->size());
            fingerprint.history_hash = fnv1a_hex(*content);
        } else if (!platform::is_refusal(content.error())) {
            // A read fault must not look like a missing history, or the fingerprint would claim a
            // length of zero for a file that has content.
            return tl::unexpected(ScanFingerprintError::Unreadable);
        }
    }

    // Which of these folders exist depends on the environment's layout, so a listing that fails is
    // no error here, unlike that of conda-meta.
    for (const auto& dir : fingerprint_site_dirs(prefix)) {
        for (const auto& entry : platform::list_dir_entries(dir).entries) {
            if (!is_metadata_name(entry.name)) continue;
            ++fingerprint.pip_dist_count;
            fingerprint.pip_mtime_ms = std::max(fingerprint.pip_mtime_ms, entry.mtime_ms);
        }
    }
    return fingerprint;
}

// Result i belongs to prefix i. Each index writes to its own slot, so the workers need no lock. An
// exception is caught per index and becomes Unreadable, which keeps one bad prefix from ending the
// whole batch.
std::vector<tl::expected<EnvFingerprint, ScanFingerprintError>> fingerprint_environments(
    const std::vector<fs::path>& prefixes) {
    std::vector<tl::expected<EnvFingerprint, ScanFingerprintError>> fingerprints(
        prefixes.size(), tl::unexpected(ScanFingerprintError::Unreadable));
    for_each_index_in_parallel(prefixes.size(), [&](std::size_t i) {
        try {
            fingerprints[i] = fingerprint_environment(prefixes[i]);
        } catch (...) {
            fingerprints[i] = tl::unexpected(ScanFingerprintError::Unreadable);
        }
    });
    return fingerprints;
}

// Initialised by position, so the order here must follow the fields of EnvFingerprint.
EnvFingerprint fingerprint_of(const CondaEnvCacheRow& row) {
    return {row.meta_file_count, row.meta_mtime_ms,  row.history_len,
            row.history_hash,    row.pip_dist_count, row.pip_mtime_ms};
}

CondaEnvCacheRow build_env_cache_row(std::string_view volume_name, std::string installation_root,
                                     std::string_view conda_version, const fs::path& prefix,
                                     const CondaEnvironmentInfo& env, const EnvFingerprint& fingerprint,
                                     const VolumeLayout* layout) {
    CondaEnvCacheRow row;
    row.prefix = normalize_cache_path(prefix);
    row.volume_name = std::string(text::trim(volume_name));
    row.installation_root = std::move(installation_root);
    row.conda_version = conda_version.empty() ? "unknown" : std::string(conda_version);
    row.on_removable = is_off_system_drive(prefix, layout);
    row.name = env.name;
    row.python_path = env.python_path;
    row.python_version = env.python_version;
    row.package_count = env.package_count;
    row.location_kind = env.location_kind;
    row.is_base = env.is_base;
    // NaN, infinity and negative sizes are stored as 0.
    row.disk_usage_bytes =
        std::isfinite(env.disk_usage_bytes) && env.disk_usage_bytes >= 0 ? env.disk_usage_bytes : 0.0;
    row.created_at = env.created_at;
    row.last_used_at = env.last_used_at;
    row.meta_file_count = fingerprint.meta_file_count;
    row.meta_mtime_ms = fingerprint.meta_mtime_ms;
    row.history_len = fingerprint.history_len;
    row.history_hash = fingerprint.history_hash;
    row.pip_dist_count = fingerprint.pip_dist_count;
    row.pip_mtime_ms = fingerprint.pip_mtime_ms;
    row.detail_json = detail_text(env);
    row.scanner_revision = kScannerRevision;
    return row;
}

// Goes up one level from bin or Scripts and otherwise takes Python's own folder:
// /opt/env/bin/python gives /opt/env, and C:\env\python.exe gives C:\env. The folder is resolved
// but not the file, since an environment's python may be a link that leads out of it. The parent
// check stops the climb at a file system root.
fs::path prefix_of_python(const fs::path& python_path) {
    auto folder = python_path.parent_path();
    if (folder.empty()) return python_path;
    std::error_code error;
    if (fs::exists(folder, error)) folder = canonical_or_same(folder);
    const auto name = folder.filename().string();
    if ((name == "bin" || text::to_ascii_lower(name) == "scripts") && folder.has_parent_path() &&
        folder.parent_path() != folder) {
        return folder.parent_path();
    }
    return folder;
}

VolumeScanRows scan_rows_from_result(const CondaScanResult& result, const VolumeLayout* layout) {
    std::optional<VolumeLayout> own_layout;
    // own_layout keeps the storage that `layout` points to from here on. The layout is read once
    // and shared by all rows.
    if (!layout) layout = &own_layout.emplace(VolumeLayout::current());

    VolumeScanRows rows;
    struct Source {
        const CondaInstallationInfo* installation;
        const CondaEnvironmentInfo* env;
        std::string root;
        fs::path prefix;
    };
    // Flattens the installations so that one index stands for one environment in the parallel
    // part. The pointers borrow from `result`, which outlives this function's work.
    std::vector<Source> sources;
    for (const auto& installation : result.installations) {
        auto root = display(canonical_or_same(installation.root));
        // Several installations may share a resolved root; it is listed once, at its first place.
        if (std::find(rows.volume.roots.begin(), rows.volume.roots.end(), root) == rows.volume.roots.end()) {
            rows.volume.roots.push_back(root);
        }
        for (const auto& env : installation.environments) {
            sources.push_back({&installation, &env, root, prefix_of_python(env.python_path)});
        }
    }
    // Fingerprints and detail texts are the costly part; each environment's are its own.
    std::vector<std::optional<CondaEnvCacheRow>> built(sources.size());
    for_each_index_in_parallel(sources.size(), [&](std::size_t i) {
        const auto& source = sources[i];
        try {
            // Without a readable fingerprint the row is still built, with the default values in
            // its place.
            const auto fingerprint = fingerprint_environment(source.prefix).value_or(EnvFingerprint{});
            built[i] = build_env_cache_row(result.volume_name, source.root, source.installation->conda_version,
                                           source.prefix, *source.env, fingerprint, layout);
        } catch (...) {
            // The slot stays empty and is skipped below, so a failure costs one environment its
            // row and not the volume its cache.
            logs::warn(kCacheLogTarget, "无法生成缓存行 {}: {}", display(source.prefix),
                       logs::current_exception_reason());
        }
    });
    // Back on one thread and in scan order, so the first row for a prefix wins. For instance,
    // /opt/env/bin/python and /opt/env/bin/python3 both lead to the prefix /opt/env, and the
    // second is dropped.
    std::set<std::string> keys;
    for (auto& row : built) {
        if (!row) continue;
        if (!keys.insert(row->prefix).second) {
            logs::debug(kCacheLogTarget, "跳过重复的环境前缀 {}", row->prefix);
            continue;
        }
        rows.environments.push_back(std::move(*row));
    }
    rows.volume.volume_name = std::string(text::trim(result.volume_name));
    rows.volume.mount_paths = result.mount_paths;
    rows.volume.scanner_revision = kScannerRevision;
    rows.volume.is_exe = result.is_exe;
    rows.details_written = true;
    return rows;
}

// Gives one view per environment, in the order in which `result` lists them. The view is empty
// where no row has a detail for that Python path, for example because the text was over the limit.
// The views point into `rows`, which must stay alive and unchanged while they are used.
std::vector<std::string_view> scan_details(const CondaScanResult& result, const VolumeScanRows& rows) {
    std::map<std::string_view, std::string_view> by_python;
    for (const auto& row : rows.environments) {
        if (row.detail_json) by_python.emplace(row.python_path, *row.detail_json);
    }
    std::vector<std::string_view> details;
    for (const auto& installation : result.installations) {
        for (const auto& env : installation.environments) {
            const auto found = by_python.find(env.python_path);
            details.push_back(found == by_python.end() ? std::string_view() : found->second);
        }
    }
    return details;
}

// The first call for a volume returns 1. At the maximum the count stays put instead of wrapping to
// 0, the value that stands for a volume without an entry.
std::uint64_t bump_scan_generation(std::string_view volume_name) {
    const std::lock_guard lock(generations_mutex());
    auto& generation = generations()[generation_key(volume_name)];
    if (generation != std::numeric_limits<std::uint64_t>::max()) ++generation;
    return generation;
}

bool is_scan_generation_current(std::string_view volume_name, std::uint64_t generation) {
    const std::lock_guard lock(generations_mutex());
    const auto found = generations().find(generation_key(volume_name));
    // A volume that was not bumped yet counts as 0, so generation 0 is current until the first
    // bump.
    return (found == generations().end() ? 0 : found->second) == generation;
}

void set_store_hook_for_tests(void (*hook)()) {
    store_hook.set(hook);
}

// Returns false, which is no error, when a newer scan or check has taken over. The first check
// spares useless writes; the second catches a bump that came while the rows were being written.
// Leaving before commit lets the transaction undo what it wrote.
Result<bool> store_scan_rows(db::Connection& connection, const VolumeScanRows& rows, std::uint64_t generation) {
    const auto& volume_name = rows.volume.volume_name;
    OQ_TRY_ASSIGN(auto transaction, db::Transaction::begin(connection));
    if (!is_scan_generation_current(volume_name, generation)) return false;  // rolled back when it ends
    OQ_TRY(db::replace_volume_scan_rows(transaction, rows));
    store_hook.run();
    if (!is_scan_generation_current(volume_name, generation)) return false;
    OQ_TRY(transaction.commit());
    return true;
}

// Builds the rows while the caller already holds the connection, whereas scan_and_store builds
// them beforehand.
Result<bool> store_full_scan(db::Connection& connection, const CondaScanResult& result, std::uint64_t generation) {
    return store_scan_rows(connection, scan_rows_from_result(result), generation);
}

Result<CachedVolumeScan> load_cached_scan(db::Connection& connection, std::string_view volume_name,
                                          db::DetailColumn detail) {
    CachedVolumeScan cached;
    cached.volume_name = std::string(text::trim(volume_name));
    OQ_TRY_ASSIGN(cached.volume, db::load_scan_volume_row(connection, cached.volume_name));
    // Without a volume row the environments are not looked up and the scan counts as not cached. A
    // volume row with no environments is a valid cached scan that found nothing.
    if (cached.volume) {
        OQ_TRY_ASSIGN(cached.rows, db::list_env_cache_rows(connection, cached.volume_name, detail));
    }
    return cached;
}

CondaEnvironmentInfo env_from_row(const CondaEnvCacheRow& row, std::optional<EnvDetail> detail) {
    CondaEnvironmentInfo env;
    env.name = row.name;
    env.python_path = row.python_path;
    env.python_version = row.python_version;
    // A stored count that does not fit, such as -1, becomes 0 instead of wrapping to a huge
    // number.
    env.package_count = row.package_count >= 0 && row.package_count <= std::numeric_limits<std::uint32_t>::max()
                            ? static_cast<std::uint32_t>(row.package_count)
                            : 0;
    env.location_kind = row.location_kind;
    env.is_base = row.is_base;
    env.disk_usage_bytes = row.disk_usage_bytes;
    env.created_at = row.created_at;
    env.last_used_at = row.last_used_at;
    if (detail) {
        env.packages = std::move(detail->packages);
        env.history_transactions = std::move(detail->history_transactions);
    }
    return env;
}

// A missing or unreadable detail costs the packages and the history; the fields from the row's own
// columns are filled regardless.
CondaEnvironmentInfo parse_env_detail(const CondaEnvCacheRow& row) {
    std::optional<EnvDetail> detail;
    if (row.detail_json) {
        if (auto read = deserialize_env_detail(*row.detail_json)) detail = std::move(*read);
    }
    return env_from_row(row, std::move(detail));
}

namespace {

// The rows' indices by installation root, each installation's by its environments' names, then Python paths.
std::map<std::string, std::vector<std::size_t>> installation_groups(const std::vector<CondaEnvCacheRow>& rows,
                                                                    const std::vector<CondaEnvironmentInfo>& envs) {
    // envs[i] must belong to rows[i]. The map orders the roots, and the stable sort keeps row
    // order among equal names and paths. merge_cached_envs and merged_order both rely on this
    // function, which is what keeps detail texts matched to their environments. A group exists
    // once a row is put in it, so none is empty.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < rows.size(); ++i) groups[rows[i].installation_root].push_back(i);
    for (auto& [root, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [&envs](std::size_t a, std::size_t b) {
            return std::tie(envs[a].name, envs[a].python_path) < std::tie(envs[b].name, envs[b].python_path);
        });
    }
    return groups;
}

}  // namespace

CondaScanResult merge_cached_envs(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows,
                                  std::vector<CondaEnvironmentInfo> envs) {
    CondaScanResult result;
    result.volume_name = volume.volume_name;
    result.mount_paths = volume.mount_paths;
    // The groups are complete before the first environment is moved out, as sorting reads the
    // names. An index occurs in one group, so nothing is moved twice.
    for (const auto& [root, members] : installation_groups(rows, envs)) {
        CondaInstallationInfo installation;
        installation.root = root;
        // Version and removable flag are stored per row; the first in sorted order speaks for the
        // installation.
        installation.conda_version = rows[members.front()].conda_version;
        installation.on_removable_media = rows[members.front()].on_removable;
        for (const auto i : members) installation.environments.push_back(std::move(envs[i]));
        result.installations.push_back(std::move(installation));
    }
    result.total_envs =
        static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), std::numeric_limits<std::uint32_t>::max()));
    result.is_exe = volume.is_exe;
    result.is_env = !rows.empty();
    return result;
}

// Parses the details in parallel, one slot per row. If parsing throws, the environment is still
// shown, without packages and history.
CondaScanResult merge_cached_rows(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows) {
    std::vector<CondaEnvironmentInfo> envs(rows.size());
    for_each_index_in_parallel(rows.size(), [&](std::size_t i) {
        try {
            envs[i] = parse_env_detail(rows[i]);
        } catch (...) {
            envs[i] = env_from_row(rows[i], std::nullopt);
        }
    });
    return merge_cached_envs(volume, rows, std::move(envs));
}

std::string serialize_cached_scan(const CondaScanVolumeRow& volume, const std::vector<CondaEnvCacheRow>& rows,
                                  std::string start) {
    std::vector<CondaEnvironmentInfo> envs(rows.size());
    std::vector<std::string_view> details(rows.size());
    for_each_index_in_parallel(rows.size(), [&](std::size_t i) {
        const auto& detail = rows[i].detail_json;
        // A detail already in the writer's form is passed through as a view, which saves parsing
        // and writing it again. For other rows the view stays empty and the parsed detail goes
        // into envs[i].
        if (detail && is_written_detail(*detail)) {
            envs[i] = env_from_row(rows[i], std::nullopt);
            details[i] = *detail;
            return;
        }
        try {
            envs[i] = parse_env_detail(rows[i]);
        } catch (...) {
            envs[i] = env_from_row(rows[i], std::nullopt);
        }
    });
    std::vector<std::string_view> in_order;
    in_order.reserve(rows.size());
    // `details` follows the rows, while the writer needs the order of the merged result. This has
    // to happen before `envs` is moved from on the next line, since the order depends on the
    // names.
    for (const auto i : merged_order(rows, envs)) in_order.push_back(details[i]);
    return serialize_scan_result(merge_cached_envs(volume, rows, std::move(envs)), in_order, std::move(start));
}

// Lists the row indices in the order in which merge_cached_envs places them: if row 0 has root /b
// and row 1 has root /a, the result is 1, 0.
std::vector<std::size_t> merged_order(const std::vector<CondaEnvCacheRow>& rows,
                                      const std::vector<CondaEnvironmentInfo>& envs) {
    std::vector<std::size_t> order;
    order.reserve(rows.size());
    for (const auto& [root, members] : installation_groups(rows, envs)) {
        order.insert(order.end(), members.begin(), members.end());
    }
    return order;
}

// Writes the result while copying each stored detail from the table straight into the growing
// text. detail_rows follows the environments of `result` and holds the index into `rows`, or
// nothing where no stored detail is to be used. `start` is the text already begun, which the
// result is appended to.
Result<std::string> write_with_stored_details(db::Connection& connection, const CondaScanResult& result,
                                              const std::vector<CondaEnvCacheRow>& rows,
                                              std::span<const std::optional<std::size_t>> detail_rows,
                                              std::string start, std::size_t own_bytes) {
    OQ_TRY_ASSIGN(auto details, db::StoredDetails::open(connection, rows));

    Result<> failure;
    std::size_t next = 0;
    const DetailWriter put = [&](std::string& text) {
        const auto row = next < detail_rows.size() ? detail_rows[next] : std::nullopt;
        // Advanced before any return, so an environment without a detail still uses up its place
        // and the later details stay with their own environments.
        ++next;
        if (!failure || !row || !details.size(*row)) return false;
        const auto at = text.size();
        if (auto read = details.append_to(*row, text); !read) {
            // Remembered here because the callback can only answer yes or no. Later calls then
            // return at once, and the unfinished text is dropped after the writer ends.
            failure = std::move(read);
            return false;
        }
        const auto detail = std::string_view(text).substr(at);
        // The detail's fields carry on the environment's object: {"packages":[]} becomes
        // ,"packages":[]} and keeps its closing brace.
        if (is_written_detail(detail)) {
            text[at] = ',';  // in the place of the detail's opening brace
            return true;
        }
        // Copied because `detail` is a view into `text`, which is cut back on the next line. The
        // detail is then parsed and written anew in the expected form; if it cannot be read, the
        // text stays as it was before this call.
        const std::string stored(detail);
        text.resize(at);
        try {
            const auto parsed = deserialize_env_detail(stored);
            if (!parsed) return false;
            const auto written = serialize_env_detail(*parsed);
            text += ',';
            text.append(std::string_view(written).substr(1));
            return true;
        } catch (...) {
            // Removes whatever was appended before the exception, such as a lone comma.
            text.resize(at);
            return false;
        }
    };
    std::size_t stored_bytes = 0;
    for (const auto row : detail_rows) {
        if (row) stored_bytes += details.size(*row).value_or(0);
    }
    // A size estimate that allows 1024 bytes per environment for its other fields. With 40 bytes
    // of start, 2000 of details, no own_bytes and 3 environments it is 5112.
    const auto expected = start.size() + stored_bytes + own_bytes + detail_rows.size() * 1024;
    auto text = serialize_scan_result(result, put, std::move(start), expected);
    OQ_TRY(failure);
    return text;
}

void describe(json::RecordSchema<CondaCacheLoad>& schema) {
    using T = CondaCacheLoad;
    schema.named("CondaCacheLoad", kModule, "读缓存的结果。卷未挂载时仍可 `hit`，调用方不得据此删除行。");
    schema.field("hit", &T::hit);
    schema.field("volumeMounted", &T::volume_mounted);
    schema.field("result", &T::result);
}

std::string serialize_cache_load(const CondaCacheLoad& load) {
    // The doubled brace is fmt's escape for a single one. Field names and order match those in
    // describe and in write_conda_env_cache_load.
    std::string text = fmt::format(R"({{"hit":{},"volumeMounted":{},"result":)", load.hit, load.volume_mounted);
    text += load.result ? serialize_scan_result(*load.result) : "null";
    text += '}';
    return text;
}

namespace {

struct CacheRead {
    CachedVolumeScan cached;
    bool volume_mounted = false;
};

Result<CacheRead> read_cache(db::DbState& db, std::string_view volume_name) {
    const auto name = text::trim(volume_name);
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    OQ_TRY_ASSIGN(auto cached,
                  db.with_connection([&](db::Connection& connection) { return load_cached_scan(connection, name); }));
    // Looked up after the connection has been given back. A volume that is not mounted is a normal
    // answer and not an error.
    return CacheRead{std::move(cached), sandbox::resolve_volume_mount_paths(name).has_value()};
}

// The text of serialize_cached_scan, each detail read from the table in place, straight into the text.
Result<std::string> write_cached_scan(db::Connection& connection, const CondaScanVolumeRow& volume,
                                      const std::vector<CondaEnvCacheRow>& rows, std::string start) {
    std::vector<CondaEnvironmentInfo> envs;
    envs.reserve(rows.size());
    for (const auto& row : rows) envs.push_back(env_from_row(row, std::nullopt));
    std::vector<std::optional<std::size_t>> detail_rows;
    detail_rows.reserve(rows.size());
    // The order is taken while `envs` still holds the names; the call below moves them away. Here
    // every environment gets a row index, and a row without a detail is sorted out by the size
    // check.
    for (const auto i : merged_order(rows, envs)) detail_rows.emplace_back(i);
    return write_with_stored_details(connection, merge_cached_envs(volume, rows, std::move(envs)), rows, detail_rows,
                                     std::move(start));
}

}  // namespace

Result<CondaCacheLoad> load_conda_env_cache(db::DbState& db, std::string_view volume_name) {
    OQ_TRY_ASSIGN(const auto read, read_cache(db, volume_name));
    CondaCacheLoad load;
    load.volume_mounted = read.volume_mounted;
    // Hit and mounted are independent: an unplugged volume can have a cached scan, and a mounted
    // one may have none.
    load.hit = read.cached.volume.has_value();
    if (read.cached.volume) load.result = merge_cached_rows(*read.cached.volume, read.cached.rows);
    return load;
}

Result<std::string> write_conda_env_cache_load(db::DbState& db, std::string_view volume_name) {
    const auto name = text::trim(volume_name);
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    return db.with_connection([&](db::Connection& connection) -> Result<std::string> {
        // The details are skipped here and read later one at a time, so they are not all held in
        // memory beside the finished text. Both reads take place inside the same with_connection
        // call.
        OQ_TRY_ASSIGN(const auto cached, load_cached_scan(connection, name, db::DetailColumn::Skip));
        const bool mounted = sandbox::resolve_volume_mount_paths(name).has_value();
        auto start = fmt::format(R"({{"hit":{},"volumeMounted":{},"result":)", cached.volume.has_value(), mounted);
        // A miss closes the object at once, giving
        // {"hit":false,"volumeMounted":true,"result":null} for a mounted volume.
        if (!cached.volume) return start + "null}";
        // The opened object travels along as `start`, so the scan is written directly behind it
        // and the last brace closes the whole.
        OQ_TRY_ASSIGN(auto text, write_cached_scan(connection, *cached.volume, cached.rows, std::move(start)));
        text += '}';
        return text;
    });
}

}  // namespace orbiquill::conda
