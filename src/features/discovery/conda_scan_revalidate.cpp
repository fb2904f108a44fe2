#include "features/discovery/conda_scan_revalidate.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "features/discovery/detect_conda.h"
#include "features/discovery/detect_hardware.h"
#include "features/discovery/parallel_scan.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/path_case.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool can_examine(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
}

// The folders that may hold environments: the stored roots, then the sandboxes of the current mount paths.
std::vector<fs::path> combined_roots(std::span<const std::string> stored_roots, std::span<const fs::path> mount_paths,
                                     const VolumeLayout& layout) {
    std::vector<fs::path> roots;
    for (const auto& root : stored_roots) roots.push_back(canonical_or_same(root));
    std::vector<fs::path> candidates;
    const auto data_root = sandbox::resolve_data_root();
    if (data_root_on_volume(data_root, mount_paths, layout)) candidates.push_back(canonical_or_same(data_root));
    for (const auto& mount_path : mount_paths) {
        if (sandbox::is_system_drive_root(mount_path)) continue;
        const auto sandbox = mount_path / sandbox::kSandboxFolderName;
        if (!is_folder(sandbox)) continue;
        auto canonical = canonical_or_same(sandbox);
        if (std::find(candidates.begin(), candidates.end(), canonical) == candidates.end()) {
            candidates.push_back(std::move(canonical));
        }
    }
    for (auto& candidate : candidates) {
        if (std::find(roots.begin(), roots.end(), candidate) == roots.end()) roots.push_back(std::move(candidate));
    }
    return roots;
}

// Each prefix once by its cache key, the first occurrence winning.
std::vector<fs::path> prefixes_to_check(const std::vector<fs::path>& roots, const CachedVolumeScan& cached) {
    std::vector<fs::path> prefixes;
    std::set<std::string> keys;
    const auto add = [&](const fs::path& prefix) {
        if (keys.insert(normalize_cache_path(prefix)).second) {
            prefixes.push_back(prefix);
        } else {
            logs::debug(kCacheLogTarget, "跳过重复的环境前缀 {}", display(prefix));
        }
    };
    for (const auto& root : roots) {
        if (!is_folder(root)) continue;
        if (is_folder(root / "conda-meta")) add(canonical_or_same(root));
        if (is_folder(root / "env")) add(canonical_or_same(root / "env"));
        std::vector<fs::path> envs;
        std::error_code error;
        for (fs::directory_iterator it(root / "envs", error), end; !error && it != end; it.increment(error)) {
            if (is_folder(it->path())) envs.push_back(it->path());
        }
        std::sort(envs.begin(), envs.end());
        for (const auto& env : envs) add(canonical_or_same(env));
    }
    for (const auto& row : cached.rows) add(fs::path(row.prefix));
    return prefixes;
}

bool is_folder_named(const fs::path& path, std::string_view name) {
    return text::to_ascii_lower(path.filename().string()) == text::to_ascii_lower(name);
}

std::string installation_root_for(const fs::path& prefix, const CondaEnvCacheRow* row,
                                  const std::vector<fs::path>& roots) {
    if (row && !row->installation_root.empty()) return row->installation_root;
    const fs::path* best = nullptr;
    for (const auto& root : roots) {
        if (platform::path_within(root, prefix) && (!best || root.native().size() > best->native().size())) {
            best = &root;
        }
    }
    if (best) return display(*best);
    if (prefix.parent_path().filename() == "envs") return display(prefix.parent_path().parent_path());
    if (prefix.filename() == "env") return display(prefix.parent_path());
    return display(prefix);
}

std::string conda_version_for(const std::string& root, const CondaEnvCacheRow* row, const CachedVolumeScan& cached,
                              const VolumeLayout& layout) {
    if (row && !row->conda_version.empty()) return row->conda_version;
    for (const auto& other : cached.rows) {
        if (other.installation_root == root) return other.conda_version;
    }
    const fs::path path(root);
    if (is_folder_named(path, sandbox::kSandboxFolderName) || is_sandbox_location(path, &layout)) return "micromamba";
    return "unknown";
}

// A row of this check with the environment that the answer shows for it.
struct Kept {
    CondaEnvCacheRow row;
    CondaEnvironmentInfo env;
};

Kept carried(const CondaEnvCacheRow& row, std::optional<EnvDetail> detail) {
    return {row, env_from_row(row, std::move(detail))};
}

std::optional<EnvDetail> read_detail(const CondaEnvCacheRow& row) {
    if (!row.detail_json) return std::nullopt;
    auto detail = deserialize_env_detail(*row.detail_json);
    if (!detail) return std::nullopt;
    return std::move(*detail);
}

}  // namespace

void describe(json::RecordSchema<CondaCacheRefresh>& schema) {
    using T = CondaCacheRefresh;
    schema.named("CondaCacheRefresh", "orbiquill_lib::services::dashboard::conda::conda_scan_cache",
                 "核对或全量扫描的结果。`applied == false` 时调用方应保留当前界面。");
    schema.field("applied", &T::applied);
    schema.field("volumeMounted", &T::volume_mounted);
    schema.field("fullScan", &T::full_scan);
    schema.field("result", &T::result);
}

std::string cache_key_path(const fs::path& path) {
    return platform::path_case_key(text::to_utf8_lossy(canonical_or_same(path).string()));
}

RevalidationOutcome rescan_volume_environments(const CachedVolumeScan& cached,
                                               std::span<const std::string> stored_roots, bool stored_is_exe,
                                               std::span<const fs::path> mount_paths) {
    const auto layout = VolumeLayout::current();
    std::map<std::string, const CondaEnvCacheRow*> by_key;
    for (const auto& row : cached.rows) by_key[normalize_cache_path(row.prefix)] = &row;

    const auto roots = combined_roots(stored_roots, mount_paths, layout);
    const auto prefixes = prefixes_to_check(roots, cached);
    const auto count = prefixes.size();

    // What the disk says of each prefix, read side by side.
    enum class Seen { Missing, NoMeta, Fingerprinted };
    std::vector<Seen> seen(count, Seen::Missing);
    std::vector<tl::expected<EnvFingerprint, ScanFingerprintError>> fingerprints(
        count, tl::unexpected(ScanFingerprintError::Unreadable));
    for_each_index_in_parallel(count, [&](std::size_t i) {
        try {
            if (!can_examine(prefixes[i])) return;
            seen[i] = Seen::NoMeta;
            if (!is_folder(prefixes[i] / "conda-meta")) return;
            seen[i] = Seen::Fingerprinted;
            fingerprints[i] = fingerprint_environment(prefixes[i]);
        } catch (...) {
            seen[i] = Seen::Fingerprinted;  // unreadable: the cached row stays
        }
    });

    // The decision for each prefix; a kept row's detail is read once, later, for the answer.
    enum class Step { Drop, Keep, Reuse, Scan };
    std::vector<Step> steps(count, Step::Drop);
    std::vector<const CondaEnvCacheRow*> cached_rows(count, nullptr);
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = by_key.find(normalize_cache_path(prefixes[i]));
        const CondaEnvCacheRow* row = found == by_key.end() ? nullptr : found->second;
        cached_rows[i] = row;
        const auto& fingerprint = fingerprints[i];
        if (seen[i] == Seen::Missing) {
            if (is_under_any_root(prefixes[i], mount_paths)) {
                changed = changed || row;
            } else if (row) {
                steps[i] = Step::Keep;
            }
        } else if (seen[i] == Seen::NoMeta) {
            changed = changed || row;
        } else if (!fingerprint && fingerprint.error() == ScanFingerprintError::Unreadable) {
            if (row) steps[i] = Step::Keep;
        } else if (!fingerprint) {
            changed = changed || row;
        } else if (row && fingerprint_of(*row) == *fingerprint && row->scanner_revision == kScannerRevision) {
            steps[i] = Step::Reuse;
        } else {
            steps[i] = Step::Scan;
        }
    }

    std::vector<std::optional<EnvDetail>> details(count);
    for_each_index_in_parallel(count, [&](std::size_t i) {
        if (steps[i] != Step::Keep && steps[i] != Step::Reuse) return;
        try {
            details[i] = read_detail(*cached_rows[i]);
        } catch (...) {
            details[i].reset();
        }
    });
    std::vector<fs::path> to_scan;
    for (std::size_t i = 0; i < count; ++i) {
        // A stored detail that cannot be read is scanned again.
        if (steps[i] == Step::Reuse && cached_rows[i]->detail_json && !details[i]) steps[i] = Step::Scan;
        if (steps[i] == Step::Scan) to_scan.push_back(prefixes[i]);
    }
    auto scans = scan_environments(to_scan, &layout);

    const auto data_env = canonical_or_same(sandbox::resolve_data_root() / "env");
    std::vector<Kept> kept;
    for (std::size_t i = 0, scanned = 0; i < count; ++i) {
        const auto* row = cached_rows[i];
        if (steps[i] == Step::Drop) continue;
        if (steps[i] != Step::Scan) {
            kept.push_back(carried(*row, std::move(details[i])));
            continue;
        }
        auto& env = scans[scanned++];
        const auto& prefix = prefixes[i];
        if (!env) {
            logs::debug(kCacheLogTarget, "保留旧缓存，prefix {} 重扫失败: {}", display(prefix),
                        env.error().fmt_display());
            if (row) kept.push_back(carried(*row, read_detail(*row)));
            continue;
        }
        const auto canonical = canonical_or_same(prefix);
        if (is_sandbox_location(canonical, &layout)) env->location_kind = kLocationSandbox;
        if (canonical == data_env ||
            (canonical.filename() == "env" && is_folder_named(canonical.parent_path(), sandbox::kSandboxFolderName))) {
            env->name = "orbiquill";
            env->is_base = true;
            env->location_kind = kLocationSandbox;
        }
        const auto root = installation_root_for(canonical, row, roots);
        const auto version = conda_version_for(root, row, cached, layout);
        auto new_row = build_env_cache_row(cached.volume_name, root, version, prefix, *env, *fingerprints[i], &layout);
        kept.push_back({std::move(new_row), std::move(*env)});
        changed = true;
    }

    bool is_exe = stored_is_exe;
    for (const auto& root : roots) {
        if (is_exe) break;
        is_exe = sandbox_has_conda_executable(root) || root_has_conda_executable(root);
    }
    CondaScanVolumeRow volume{
        .volume_name = cached.volume_name, .is_exe = is_exe, .scanner_revision = kScannerRevision};
    for (const auto& mount_path : mount_paths) volume.mount_paths.push_back(cache_key_path(mount_path));
    for (const auto& root : roots) {
        if (is_folder(root)) volume.roots.push_back(display(root));
    }
    const bool roots_changed =
        !std::equal(volume.roots.begin(), volume.roots.end(), stored_roots.begin(), stored_roots.end());

    std::vector<CondaEnvCacheRow> rows;
    std::vector<CondaEnvironmentInfo> envs;
    for (auto& [row, env] : kept) {
        rows.push_back(std::move(row));
        envs.push_back(std::move(env));
    }
    RevalidationOutcome outcome{
        .result = merge_cached_envs(volume, rows, std::move(envs)), .volume_mounted = true, .full_scan = false};
    if (changed || is_exe != stored_is_exe || roots_changed) outcome.rows = VolumeScanRows{volume, std::move(rows)};
    return outcome;
}

Result<bool> store_revalidated_scan(db::Connection& connection, const RevalidationOutcome& outcome,
                                    std::uint64_t generation) {
    if (!outcome.rows) {
        return outcome.volume_mounted && is_scan_generation_current(outcome.result.volume_name, generation);
    }
    return store_scan_rows(connection, *outcome.rows, generation);
}

Result<CondaCacheRefresh> revalidate_conda_env_cache(db::DbState& db, std::string_view volume_name) {
    const std::string name(text::trim(volume_name));
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    const auto generation = bump_scan_generation(name);
    OQ_TRY_ASSIGN(const auto cached,
                  db.with_connection([&](db::Connection& connection) { return load_cached_scan(connection, name); }));

    RevalidationOutcome outcome;
    if (const auto mount_paths = sandbox::resolve_volume_mount_paths(name)) {
        const auto& volume = cached.volume;
        const bool overlaps =
            volume && volume->scanner_revision == kScannerRevision && !volume->mount_paths.empty() &&
            !mount_paths->empty() &&
            std::any_of(volume->mount_paths.begin(), volume->mount_paths.end(), [&](const auto& stored) {
                const auto key = cache_key_path(stored);
                return std::any_of(mount_paths->begin(), mount_paths->end(),
                                   [&key](const fs::path& current) { return cache_key_path(current) == key; });
            });
        if (overlaps) {
            outcome = rescan_volume_environments(cached, volume->roots, volume->is_exe, *mount_paths);
        } else {
            OQ_TRY_ASSIGN(outcome.result, scan_conda_volume(name));
            outcome.rows = scan_rows_from_result(outcome.result);
            outcome.volume_mounted = true;
            outcome.full_scan = true;
        }
    } else {
        outcome.result =
            cached.volume ? merge_cached_rows(*cached.volume, cached.rows) : CondaScanResult{.volume_name = name};
    }

    OQ_TRY_ASSIGN(const bool applied, db.with_connection([&](db::Connection& connection) {
        return store_revalidated_scan(connection, outcome, generation);
    }));
    return CondaCacheRefresh{.applied = applied,
                             .volume_mounted = outcome.volume_mounted,
                             .full_scan = outcome.full_scan,
                             .result = std::move(outcome.result)};
}

}  // namespace orbiquill::conda
