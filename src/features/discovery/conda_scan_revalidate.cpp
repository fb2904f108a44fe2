/*
 * Checks a volume's cached scan against the disk and rescans the environments that are new or
 * changed. revalidate takes a new generation, loads the rows without their details, then picks a
 * path: a check when the volume is mounted where the cache knows it, a full scan when it is
 * mounted otherwise, or the cached rows when it is not mounted. The outcome is stored under that
 * generation before the answer is made from it. An answer as an object holds the parsed details,
 * while an answer as text refers to stored details by row index and copies them from the table.
 */
#include "features/discovery/conda_scan_revalidate.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <set>

#include "features/discovery/detect_conda.h"
#include "features/discovery/detect_hardware.h"
#include "features/discovery/parallel_scan.h"
#include "features/discovery/scan_cache_store.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/path_case.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// The error_code overload turns a failure into false, so a folder that cannot be examined counts
// as no folder instead of throwing.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// False for a missing path and for one whose status cannot be read. The error is tested too,
// because exists() accepts a status of unknown type.
bool can_examine(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
}

// The folders that may hold environments: the stored roots, then the sandboxes of the current mount paths.
std::vector<fs::path> combined_roots(std::span<const std::string> stored_roots, std::span<const fs::path> mount_paths,
                                     const VolumeLayout& layout) {
    // Stored roots come first and keep their order, because the check later compares the new root
    // list with the stored one element by element. A newly found sandbox therefore lands at the
    // end and shows up as a change.
    std::vector<fs::path> roots;
    for (const auto& root : stored_roots) roots.push_back(canonical_or_same(root));
    std::vector<fs::path> candidates;
    const auto data_root = sandbox::resolve_data_root();
    if (data_root_on_volume(data_root, mount_paths, layout)) candidates.push_back(canonical_or_same(data_root));
    for (const auto& mount_path : mount_paths) {
        // A sandbox folder directly on the system drive's root is not taken as a candidate by way
        // of its mount path.
        if (sandbox::is_system_drive_root(mount_path)) continue;
        const auto sandbox = mount_path / sandbox::kSandboxFolderName;
        if (!is_folder(sandbox)) continue;
        auto canonical = canonical_or_same(sandbox);
        if (std::find(candidates.begin(), candidates.end(), canonical) == candidates.end()) {
            candidates.push_back(std::move(canonical));
        }
    }
    // Candidates are already distinct among themselves; this pass drops those that a stored root
    // names too.
    for (auto& candidate : candidates) {
        if (std::find(roots.begin(), roots.end(), candidate) == roots.end()) roots.push_back(std::move(candidate));
    }
    return roots;
}

// The prefixes to check, each once by its cache key, the first occurrence winning; and the key of each cached row,
// in the rows' order.
struct Prefixes {
    std::vector<fs::path> paths;
    std::vector<std::string> keys;  // of the paths
    std::vector<std::string> row_keys;
};

// Root folders are listed before cached rows, so where both name the same environment, the path
// found on disk wins over the stored spelling. An environment that is known only from its row is
// still checked.
Prefixes prefixes_to_check(const std::vector<fs::path>& roots, const CachedVolumeScan& cached) {
    // The candidates in order, then their canonical paths and keys side by side: each costs a walk of its path.
    struct Candidate {
        fs::path path;
        bool canonical = true;  // a cached row's prefix is taken as it is stored
        std::string key;
    };
    std::vector<Candidate> candidates;
    for (const auto& root : roots) {
        // A root that is gone adds no candidates here, but its environments can still come in
        // through the cached rows.
        if (!is_folder(root)) continue;
        if (is_folder(root / "conda-meta")) candidates.push_back({root});
        if (is_folder(root / "env")) candidates.push_back({root / "env"});
        std::vector<fs::path> envs;
        std::error_code error;
        // A missing envs folder sets the error and the loop does not run; a failing increment ends
        // it with the folders found so far.
        for (fs::directory_iterator it(root / "envs", error), end; !error && it != end; it.increment(error)) {
            if (is_folder(it->path())) envs.push_back(it->path());
        }
        // Directory iteration has no defined order, so sorting keeps the order of the prefixes the
        // same from one check to the next.
        std::sort(envs.begin(), envs.end());
        for (auto& env : envs) candidates.push_back({std::move(env)});
    }
    for (const auto& row : cached.rows) candidates.push_back({fs::path(row.prefix), false});
    // Exceptions are caught inside the parallel body, one slot per candidate, and the first by
    // index is thrown again on the calling thread once the loop is done.
    std::vector<std::exception_ptr> failures(candidates.size());
    for_each_index_in_parallel(candidates.size(), [&](std::size_t i) {
        try {
            auto& candidate = candidates[i];
            if (candidate.canonical) candidate.path = canonical_or_same(candidate.path);
            candidate.key = normalize_cache_path(candidate.path);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }

    Prefixes prefixes;
    // The set holds views into the candidates' keys. That is why the keys below are copied and not
    // moved, and why the candidates must not be resized while the set is in use.
    std::set<std::string_view> keys;
    // Rows sit at the tail: with 3 candidates from the roots and 2 rows, rows_from is 3, and
    // indices 3 and 4 are rows 0 and 1. Their keys are recorded even for duplicates, so
    // row_keys[i] always belongs to cached.rows[i].
    const auto rows_from = candidates.size() - cached.rows.size();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        auto& candidate = candidates[i];
        if (i >= rows_from) prefixes.row_keys.push_back(candidate.key);
        if (keys.insert(candidate.key).second) {
            prefixes.paths.push_back(std::move(candidate.path));
            prefixes.keys.push_back(candidate.key);
        } else {
            logs::debug(kCacheLogTarget, "跳过重复的环境前缀 {}", display(candidate.path));
        }
    }
    return prefixes;
}

bool is_folder_named(const fs::path& path, std::string_view name) {
    return text::to_ascii_lower(path.filename().string()) == text::to_ascii_lower(name);
}

// The row's own root wins, then the deepest known root that contains the prefix, then a guess from
// the folder layout. Without a known root, /opt/conda/envs/x gives /opt/conda, /data/env gives
// /data, and another prefix is its own root.
std::string installation_root_for(const fs::path& prefix, const CondaEnvCacheRow* row,
                                  const std::vector<fs::path>& roots) {
    if (row && !row->installation_root.empty()) return row->installation_root;
    const fs::path* best = nullptr;
    for (const auto& root : roots) {
        // Roots that contain the same prefix lie inside one another, so the longer path is the
        // deeper one: for /opt/conda/envs/x, /opt/conda beats /opt.
        if (platform::path_within(root, prefix) && (!best || root.native().size() > best->native().size())) {
            best = &root;
        }
    }
    if (best) return display(*best);
    if (prefix.parent_path().filename() == "envs") return display(prefix.parent_path().parent_path());
    if (prefix.filename() == "env") return display(prefix.parent_path());
    return display(prefix);
}

// The row's own version comes first, then that of the first cached row with the same root text,
// even if it is empty. Only a root without cached rows is judged by its location.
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

// A row of this check (a stored one, or a fresh one of a rescan) with the environment that the answer shows for it.
struct Kept {
    // Either stored or fresh is set. The pointer refers into the cached rows, which must outlive
    // this object and must not be reallocated meanwhile.
    const CondaEnvCacheRow* stored = nullptr;
    std::optional<CondaEnvCacheRow> fresh;
    CondaEnvironmentInfo env;
};

Kept carried(const CondaEnvCacheRow& row, std::optional<EnvDetail> detail) {
    return {&row, std::nullopt, env_from_row(row, std::move(detail))};
}

// What merging the answer reads of a stored row that is not written again: not its detail, which can be megabytes.
CondaEnvCacheRow merged_part(const CondaEnvCacheRow& row) {
    CondaEnvCacheRow part;
    part.installation_root = row.installation_root;
    part.conda_version = row.conda_version;
    part.on_removable = row.on_removable;
    return part;
}

// A stored row that is written again: its detail stays in the table.
CondaEnvCacheRow without_detail(const CondaEnvCacheRow& row) {
    auto part = row;
    part.detail_json.reset();
    return part;
}

// None for an absent detail as well as for an unreadable one; a caller that needs the difference
// also looks at detail_json.
std::optional<EnvDetail> read_detail(const CondaEnvCacheRow& row) {
    if (!row.detail_json) return std::nullopt;
    auto detail = deserialize_env_detail(*row.detail_json);
    if (!detail) return std::nullopt;
    return std::move(*detail);
}

// The cheap test for our own writer's form comes first, and the detail is parsed only when that
// fails. An exception counts as unreadable, which makes the check scan an otherwise unchanged
// environment again.
StoredDetail kind_of_detail(std::string_view detail) {
    if (is_written_detail(detail)) return StoredDetail::Written;
    try {
        return deserialize_env_detail(detail) ? StoredDetail::Readable : StoredDetail::Unreadable;
    } catch (...) {
        return StoredDetail::Unreadable;
    }
}

// A text of at least `bytes` whose memory is touched already: written afterwards, it costs no page faults.
std::string ready_text(std::size_t bytes) {
    // Filling the text writes to its memory, and clear() then resets the length while the capacity
    // stays.
    std::string text(bytes, '\0');
    text.clear();
    return text;
}

// The kind of each row's detail, in the rows' order, and a text ready for an answer that holds them all.
struct CheckedDetails {
    std::vector<StoredDetail> kinds;
    std::string answer;
};

// Each detail is read from the table in place, into one buffer.
Result<CheckedDetails> check_details_for_answer(db::Connection& connection, const std::vector<CondaEnvCacheRow>& rows) {
    OQ_TRY_ASSIGN(auto details, db::StoredDetails::open(connection, rows));
    // As write_with_stored_details reserves it, with room for the answer's start.
    std::size_t bytes = 4096 + rows.size() * 1024;
    // Two rows, one with a detail of 10000 bytes and one without, give 4096 + 2048 + 10000 = 16144
    // bytes.
    for (std::size_t i = 0; i < rows.size(); ++i) bytes += details.size(i).value_or(0);
    // The memory is prepared on another thread while the details are read here. If a read fails
    // and the function returns early, the future's destructor waits for that thread.
    auto answer = std::async(std::launch::async, ready_text, bytes);

    CheckedDetails checked;
    checked.kinds.reserve(rows.size());
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!details.size(i)) {
            checked.kinds.push_back(StoredDetail::None);
            continue;
        }
        // append_to adds to the text, so the previous detail must be cleared first; the buffer's
        // memory is used again.
        text.clear();
        OQ_TRY(details.append_to(i, text));
        checked.kinds.push_back(kind_of_detail(text));
    }
    checked.answer = answer.get();
    return checked;
}

// Opens the answer's object up to the value of result; the caller appends that value and the
// closing brace. For true, true, false it gives
// {"applied":true,"volumeMounted":true,"fullScan":false,"result": with nothing after the colon.
std::string refresh_start(bool applied, bool volume_mounted, bool full_scan) {
    return fmt::format(R"({{"applied":{},"volumeMounted":{},"fullScan":{},"result":)", applied, volume_mounted,
                       full_scan);
}

}  // namespace

void describe(json::RecordSchema<CondaCacheRefresh>& schema) {
    using T = CondaCacheRefresh;
    schema.named("CondaCacheRefresh", "orbiquill_lib::services::dashboard::conda::conda_scan_cache",
                 "核对或全量扫描的结果。`applied == false` 时调用方应保留当前界面。");
    // refresh_start writes these keys by hand, so a change of name or order here must be made
    // there too.
    schema.field("applied", &T::applied);
    schema.field("volumeMounted", &T::volume_mounted);
    schema.field("fullScan", &T::full_scan);
    schema.field("result", &T::result);
}

std::string serialize_cache_refresh(const CondaCacheRefresh& refresh, std::span<const std::string_view> details) {
    auto text = serialize_scan_result(refresh.result, details,
                                      refresh_start(refresh.applied, refresh.volume_mounted, refresh.full_scan));
    text += '}';
    return text;
}

// The form in which mount paths are stored and compared. Both sides of a comparison go through it,
// so links and, where the platform ignores it, letter case make no difference.
std::string cache_key_path(const fs::path& path) {
    return platform::path_case_key(text::to_utf8_lossy(canonical_or_same(path).string()));
}

// Works in phases: collect prefixes, examine the disk in parallel, decide a step per prefix, scan,
// then merge. When details_read is given, it may still be loading the rows' details on another
// thread, so detail_json must not be touched before it has returned. Nothing is stored here; the
// outcome carries the rows to write, and its detail_rows are indices into cached.rows.
RevalidationOutcome rescan_volume_environments(const CachedVolumeScan& cached,
                                               std::span<const std::string> stored_roots, bool stored_is_exe,
                                               std::span<const fs::path> mount_paths, DetailUse use,
                                               const std::function<std::vector<StoredDetail>()>& details_read) {
    const auto layout = VolumeLayout::current();
    const auto roots = combined_roots(stored_roots, mount_paths, layout);
    const auto checked = prefixes_to_check(roots, cached);
    const auto& prefixes = checked.paths;
    const auto count = prefixes.size();
    // Keys are views into checked.row_keys and values point into cached.rows. If two rows share a
    // key, the later one is the one found.
    std::map<std::string_view, const CondaEnvCacheRow*> by_key;
    for (std::size_t i = 0; i < cached.rows.size(); ++i) by_key[checked.row_keys[i]] = &cached.rows[i];

    // What the disk says of each prefix, read side by side.
    enum class Seen { Missing, NoMeta, Fingerprinted };
    // Missing is the starting value, so the early return below needs no write. Each parallel call
    // writes only the elements of its own index.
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
            // The fingerprint still has its initial Unreadable error, and that pair leads to Keep
            // in the decision below.
            seen[i] = Seen::Fingerprinted;  // unreadable: the cached row stays
        }
    });

    // The decision for each prefix; a kept row's detail is read once, later, for the answer.
    enum class Step { Drop, Keep, Reuse, Scan };
    // Drop is the default, so the branches below that set no step leave the prefix out of the
    // answer.
    std::vector<Step> steps(count, Step::Drop);
    std::vector<const CondaEnvCacheRow*> cached_rows(count, nullptr);
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = by_key.find(checked.keys[i]);
        const CondaEnvCacheRow* row = found == by_key.end() ? nullptr : found->second;
        cached_rows[i] = row;
        const auto& fingerprint = fingerprints[i];
        if (seen[i] == Seen::Missing) {
            // Under a current mount path, a missing prefix means that the environment is gone.
            // Elsewhere its location may just not be mounted now, so the row is kept.
            if (is_under_any_root(prefixes[i], mount_paths)) {
                changed = changed || row;
            } else if (row) {
                steps[i] = Step::Keep;
            }
        } else if (seen[i] == Seen::NoMeta) {
            // The folder exists without conda-meta, so it is no environment; that counts as a
            // change only if the cache had a row for it.
            changed = changed || row;
        } else if (!fingerprint && fingerprint.error() == ScanFingerprintError::Unreadable) {
            if (row) steps[i] = Step::Keep;
        } else if (!fingerprint) {
            changed = changed || row;
        } else if (row && fingerprint_of(*row) == *fingerprint && row->scanner_revision == kScannerRevision) {
            // Reuse needs the same fingerprint and the current scanner revision. A row of another
            // revision is scanned again even if its environment did not change.
            steps[i] = Step::Reuse;
        } else {
            steps[i] = Step::Scan;
        }
    }

    // Called after the disk was examined, so that loading and examining overlap. For
    // DetailUse::Read, the rows' details can be used from here on.
    auto kinds = details_read ? details_read() : std::vector<StoredDetail>{};
    const auto row_index = [&cached](const CondaEnvCacheRow* row) {
        return static_cast<std::size_t>(row - cached.rows.data());
    };
    // Indexed by prefix, whereas kinds is indexed by cached row; row_index converts between the
    // two. For DetailUse::Written these stay empty and the environments carry no packages of their
    // own.
    std::vector<std::optional<EnvDetail>> details(count);
    if (use == DetailUse::Written) {
        // Without a callback, or when it gave no kinds, they are worked out from the details held
        // in memory.
        if (kinds.size() != cached.rows.size()) {
            kinds.clear();
            for (const auto& row : cached.rows) {
                kinds.push_back(row.detail_json ? kind_of_detail(*row.detail_json) : StoredDetail::None);
            }
        }
    } else {
        for_each_index_in_parallel(count, [&](std::size_t i) {
            if (steps[i] != Step::Keep && steps[i] != Step::Reuse) return;
            try {
                details[i] = read_detail(*cached_rows[i]);
            } catch (...) {
                // An unreadable detail is left empty: a Reuse step then becomes a Scan, while a
                // Keep step shows its environment without packages.
                details[i].reset();
            }
        });
    }
    std::vector<fs::path> to_scan;
    for (std::size_t i = 0; i < count; ++i) {
        // A stored detail that cannot be read is scanned again.
        if (steps[i] == Step::Reuse) {
            const auto* row = cached_rows[i];
            // A row without any stored detail is not unreadable, so it is reused as it is. Keep
            // steps are not turned into scans, because their prefix could not be examined.
            const bool unreadable = use == DetailUse::Written ? kinds[row_index(row)] == StoredDetail::Unreadable
                                                              : row->detail_json && !details[i];
            if (unreadable) steps[i] = Step::Scan;
        }
        if (steps[i] == Step::Scan) to_scan.push_back(prefixes[i]);
    }
    // The results are taken in the order of to_scan, which is the order of the Scan steps.
    auto scans = scan_environments(to_scan, &layout);

    const auto data_env = canonical_or_same(sandbox::resolve_data_root() / "env");
    std::vector<Kept> kept;
    for (std::size_t i = 0, scanned = 0; i < count; ++i) {
        const auto* row = cached_rows[i];
        if (steps[i] == Step::Drop) continue;
        if (steps[i] != Step::Scan) {
            // Keep and Reuse are set only where a cached row was found, so row is not null here.
            kept.push_back(carried(*row, std::move(details[i])));
            continue;
        }
        // The counter must advance for a failed scan too, or the results after it would go to the
        // wrong prefixes.
        auto& env = scans[scanned++];
        const auto& prefix = prefixes[i];
        if (!env) {
            logs::debug(kCacheLogTarget, "保留旧缓存，prefix {} 重扫失败: {}", display(prefix),
                        env.error().fmt_display());
            // The old row stays with its old fingerprint and changed is not set, so the next check
            // finds the difference again and retries the scan.
            if (row) kept.push_back(carried(*row, read_detail(*row)));
            continue;
        }
        // A prefix known only from its row is taken as stored, so it is made canonical before it
        // is compared with the data folder and the roots.
        const auto canonical = canonical_or_same(prefix);
        if (is_sandbox_location(canonical, &layout)) env->location_kind = kLocationSandbox;
        // The env folder of the data root, or one directly inside a sandbox folder, is shown as
        // the base environment under a fixed name.
        if (canonical == data_env ||
            (canonical.filename() == "env" && is_folder_named(canonical.parent_path(), sandbox::kSandboxFolderName))) {
            env->name = "orbiquill";
            env->is_base = true;
            env->location_kind = kLocationSandbox;
        }
        const auto root = installation_root_for(canonical, row, roots);
        const auto version = conda_version_for(root, row, cached, layout);
        // The fingerprint was taken before the scan. If the environment changes in between, the
        // stored value is the older one and the next check scans it again. Scan steps always have
        // a fingerprint value.
        auto new_row = build_env_cache_row(cached.volume_name, root, version, prefix, *env, *fingerprints[i], &layout);
        kept.push_back({nullptr, std::move(new_row), std::move(*env)});
        changed = true;
    }

    // A stored true is kept without looking; the roots are examined only while the flag is false,
    // up to the first executable found.
    bool is_exe = stored_is_exe;
    for (const auto& root : roots) {
        if (is_exe) break;
        is_exe = sandbox_has_conda_executable(root) || root_has_conda_executable(root);
    }
    CondaScanVolumeRow volume{
        .volume_name = cached.volume_name, .is_exe = is_exe, .scanner_revision = kScannerRevision};
    for (const auto& mount_path : mount_paths) volume.mount_paths.push_back(cache_key_path(mount_path));
    // Roots whose folder is gone are left out. With stored roots A and B and no folder B, the new
    // list is just A, and the different length counts as a change below.
    for (const auto& root : roots) {
        if (is_folder(root)) volume.roots.push_back(display(root));
    }
    const bool roots_changed =
        !std::equal(volume.roots.begin(), volume.roots.end(), stored_roots.begin(), stored_roots.end());

    // When nothing differs, no rows are handed over for writing and the stored scan is left as it
    // is.
    const bool writes = changed || is_exe != stored_is_exe || roots_changed;
    std::vector<CondaEnvCacheRow> rows;
    std::vector<CondaEnvironmentInfo> envs;
    std::vector<std::optional<std::size_t>> stored_rows;
    std::vector<bool> details_kept;
    // The vectors filled here share one index per kept environment, which merged_order and the
    // detail flags rely on.
    for (auto& [stored, fresh, env] : kept) {
        if (fresh) {
            rows.push_back(std::move(*fresh));
            stored_rows.emplace_back();
        } else {
            rows.push_back(writes ? without_detail(*stored) : merged_part(*stored));
            stored_rows.emplace_back(row_index(stored));
        }
        // Moving the row out of the optional does not reset it, so fresh still tells whether the
        // row came from a scan.
        details_kept.push_back(!fresh);
        envs.push_back(std::move(env));
    }
    std::vector<std::optional<std::size_t>> detail_rows;
    if (use == DetailUse::Written) {
        // Must run before envs is moved away below. With stored_rows of 2, none, 0 and a merged
        // order of 2, 0, 1, detail_rows becomes 0, 2, none.
        for (const auto i : merged_order(rows, envs)) detail_rows.push_back(stored_rows[i]);
    }
    RevalidationOutcome outcome{.result = merge_cached_envs(volume, rows, std::move(envs)),
                                .volume_mounted = true,
                                .full_scan = false,
                                .detail_rows = std::move(detail_rows)};
    // Each detail is a new row's, from our writer; a kept row's stays in the table.
    if (writes) {
        outcome.rows = VolumeScanRows{volume, std::move(rows), /*details_written=*/true, std::move(details_kept)};
    }
    return outcome;
}

Result<bool> store_revalidated_scan(db::Connection& connection, const RevalidationOutcome& outcome,
                                    std::uint64_t generation) {
    // With nothing to write, the check still counts as applied if the volume is mounted and no
    // newer scan or check has started. For an unmounted volume the result is false.
    if (!outcome.rows) {
        return outcome.volume_mounted && is_scan_generation_current(outcome.result.volume_name, generation);
    }
    return store_scan_rows(connection, *outcome.rows, generation);
}

namespace {

// The check, and then `answer` of its outcome, while the cache that was checked is still held.
template <class Answer>
auto revalidate(db::DbState& db, std::string_view volume_name, DetailUse use, Answer answer)
    -> decltype(answer(std::declval<RevalidationOutcome&>(), false, std::declval<const CachedVolumeScan&>(),
                       std::string())) {
    // The trimmed name is the key for the generation and the cache; an empty one fails before a
    // generation is used up.
    const std::string name(text::trim(volume_name));
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    // Taken before the cache is loaded, so that a scan or check that starts later outranks this
    // one and its result is not overwritten.
    const auto generation = bump_scan_generation(name);
    OQ_TRY_ASSIGN(auto cached, db.with_connection([&](db::Connection& connection) {
        return load_cached_scan(connection, name, db::DetailColumn::Skip);
    }));
    // Fills the rows of cached in place. It runs on another thread, and since the future is
    // declared after cached, its destructor waits for that thread before the rows go away, also on
    // an early return.
    const auto read_details = [&db, &cached] {
        return db.with_connection(
            [&cached](db::Connection& connection) { return db::read_env_cache_details(connection, cached.rows); });
    };
    const auto check_details = [&db, &cached] {
        return db.with_connection(
            [&cached](db::Connection& connection) { return check_details_for_answer(connection, cached.rows); });
    };

    RevalidationOutcome outcome;
    std::string answer_text;
    if (const auto mount_paths = sandbox::resolve_volume_mount_paths(name)) {
        const auto& volume = cached.volume;
        // A check is enough if the cache has the current revision and shares at least one mount
        // path with the volume now. Stored paths A against current paths B and A overlap; A
        // against B alone leads to a full scan.
        const bool overlaps =
            volume && volume->scanner_revision == kScannerRevision && !volume->mount_paths.empty() &&
            !mount_paths->empty() &&
            std::any_of(volume->mount_paths.begin(), volume->mount_paths.end(), [&](const auto& stored) {
                const auto key = cache_key_path(stored);
                return std::any_of(mount_paths->begin(), mount_paths->end(),
                                   [&key](const fs::path& current) { return cache_key_path(current) == key; });
            });
        if (overlaps && use == DetailUse::Read) {
            // The details are read while the disk is examined.
            auto details = std::async(std::launch::async, read_details);
            // Only waits here; the error, if there is one, is picked up by get() below, and the
            // outcome is then discarded.
            outcome = rescan_volume_environments(cached, volume->roots, volume->is_exe, *mount_paths, use, [&details] {
                details.wait();
                return std::vector<StoredDetail>{};
            });
            OQ_TRY(details.get());
        } else if (overlaps) {
            // The details are checked, and the answer's text made ready, while the disk is examined; the answer reads
            // the details again, from the table.
            auto checking = std::async(std::launch::async, check_details);
            Result<CheckedDetails> checked;
            outcome = rescan_volume_environments(cached, volume->roots, volume->is_exe, *mount_paths, use, [&] {
                checked = checking.get();
                // Moves out the kinds and leaves the prepared text, which is taken once the rescan
                // has returned.
                return checked ? std::move(checked->kinds) : std::vector<StoredDetail>{};
            });
            OQ_TRY(checked);
            answer_text = std::move(checked->answer);
        } else {
            OQ_TRY_ASSIGN(outcome.result, scan_conda_volume(name));
            outcome.rows = scan_rows_from_result(outcome.result);
            outcome.volume_mounted = true;
            outcome.full_scan = true;
        }
    } else if (!cached.volume) {
        // Neither mounted nor scanned before: the answer is an empty result that carries the name.
        outcome.result = CondaScanResult{.volume_name = name};
    } else if (use == DetailUse::Read) {
        OQ_TRY(read_details());
        outcome.result = merge_cached_rows(*cached.volume, cached.rows);
    } else {
        // The environments are built without details, and detail_rows names the cached row whose
        // stored text belongs to each, in the order of the answer.
        std::vector<CondaEnvironmentInfo> envs;
        envs.reserve(cached.rows.size());
        for (const auto& row : cached.rows) envs.push_back(env_from_row(row, std::nullopt));
        for (const auto i : merged_order(cached.rows, envs)) outcome.detail_rows.emplace_back(i);
        outcome.result = merge_cached_envs(*cached.volume, cached.rows, std::move(envs));
    }

    // The connection is taken again only for the store, not held while the disk is examined.
    OQ_TRY_ASSIGN(const bool applied, db.with_connection([&](db::Connection& connection) {
        return store_revalidated_scan(connection, outcome, generation);
    }));
    // The answer is made even when the result was not applied; the caller learns that from the
    // flag.
    return answer(outcome, applied, cached, std::move(answer_text));
}

// Moves the result out of the outcome, so nothing may read it from there afterwards.
CondaCacheRefresh refresh_of(RevalidationOutcome& outcome, bool applied) {
    return CondaCacheRefresh{.applied = applied,
                             .volume_mounted = outcome.volume_mounted,
                             .full_scan = outcome.full_scan,
                             .result = std::move(outcome.result)};
}

// The bytes of the details that the rows to be written carry themselves: those of the rescanned environments.
std::size_t fresh_detail_bytes(const RevalidationOutcome& outcome) {
    if (!outcome.rows) return 0;
    std::size_t bytes = 0;
    for (const auto& row : outcome.rows->environments) {
        if (row.detail_json) bytes += row.detail_json->size();
    }
    return bytes;
}

}  // namespace

Result<CondaCacheRefresh> revalidate_conda_env_cache(db::DbState& db, std::string_view volume_name) {
    return revalidate(db, volume_name, DetailUse::Read,
                      [](RevalidationOutcome& outcome, bool applied, const CachedVolumeScan&,
                         std::string) -> Result<CondaCacheRefresh> { return refresh_of(outcome, applied); });
}

Result<std::string> write_conda_env_cache_refresh(db::DbState& db, std::string_view volume_name) {
    return revalidate(db, volume_name, DetailUse::Written,
                      [&db](RevalidationOutcome& outcome, bool applied, const CachedVolumeScan& cached,
                            std::string start) -> Result<std::string> {
                          // After a check the text already has room for the whole answer; on the
                          // other paths it starts empty and grows.
                          start += refresh_start(applied, outcome.volume_mounted, outcome.full_scan);
                          const auto& rows = outcome.detail_rows;
                          // Also true for an empty list, as after a full scan. The environments
                          // then hold their own packages and history, so the text is written
                          // without the database.
                          if (std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.has_value(); })) {
                              auto text = serialize_scan_result(outcome.result, {}, std::move(start));
                              text += '}';
                              return text;
                          }
                          return db.with_connection([&](db::Connection& connection) -> Result<std::string> {
                              OQ_TRY_ASSIGN(auto text,
                                            write_with_stored_details(connection, outcome.result, cached.rows, rows,
                                                                      std::move(start), fresh_detail_bytes(outcome)));
                              // Closes the object that refresh_start opened.
                              text += '}';
                              return text;
                          });
                      });
}

}  // namespace orbiquill::conda
