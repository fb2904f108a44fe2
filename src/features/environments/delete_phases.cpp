/*
 * Takes an environment out of use with one rename and erases it afterwards. run_delete_phases ends
 * the interpreters, has prepare_staging_root ready the folder the environment moves to, renames,
 * then purges the moved copy and checks that it is gone. A failure before the rename leaves the
 * directory in place, though its processes may already be ended; after the rename the
 * environment's own path is vacated even if the purge fails. Nothing is kept between calls: state
 * travels in the paths and in the caller's reporter.
 */
#include "features/environments/delete_phases.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/environments/purge.h"
#include "features/environments/staging.h"
#include "logs/log.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "runtime/clock.h"

namespace orbiquill::conda {
namespace {

using namespace std::chrono_literals;

constexpr int kRetries = 5;

// The realpaths of bin/python*, which is how the process table names them. Only those inside the environment: a link
// to an interpreter elsewhere would name every process of that outside program.
std::vector<fs::path> interpreter_candidates(const fs::path& canonical_dir) {
    std::vector<fs::path> candidates;
    // When `bin` cannot be listed the result is empty, so no process is ended and the deletion
    // goes on.
    for (const auto& entry : list_directory(canonical_dir / "bin").value_or(std::vector<fs::path>())) {
        if (!entry.filename().string().starts_with("python")) continue;
        std::error_code error;
        auto resolved = fs::canonical(entry, error);
        // `python` and `python3` are often links to one file, which is kept once; a dangling link
        // fails to resolve and is passed over.
        if (error || std::ranges::find(candidates, resolved) != candidates.end()) continue;
        // Compares whole path components, not characters: for /s/envs/geo, the target
        // /s/envs/geo2/bin/python differs at `geo2` and counts as outside. The target is inside
        // when the directory runs out first and the target still has components left.
        const auto [inside, rest] = std::ranges::mismatch(canonical_dir, resolved);
        if (inside != canonical_dir.end() || rest == resolved.end()) {
            logs::warn(kDeleteLogTarget, "跳过环境外的解释器 {} -> {}", display(entry), display(resolved));
            continue;
        }
        candidates.push_back(std::move(resolved));
    }
    return candidates;
}

std::vector<int> other_processes(const std::vector<fs::path>& candidates) {
    auto ids = platform::find_processes_by_executable(candidates);
    std::erase(ids, platform::process_id());
    return ids;
}

}  // namespace

Result<> run_delete_phases(const fs::path& canonical_dir, DeleteProgressReporter& reporter) {
    if (!canonical_dir.is_absolute()) return fail(AppError::conda("沙箱路径必须是绝对路径"));
    // The directory comes checked under the lock; its kind is looked at once more right before the rename.
    report_delete_progress(reporter, 0.18, "checkDirType");

    report_delete_progress(reporter, 0.22, "killPython");
    emit_delete_log_line(reporter, "扫描并终止占用该环境的 Python 进程");
    kill_env_python_processes(canonical_dir);
    report_cleaning_processes(reporter);

    report_delete_progress(reporter, 0.32, "prepareStaging");
    OQ_TRY_ASSIGN(const fs::path staging_root, prepare_staging_root(canonical_dir));
    const fs::path staging = staging_root / ("dead_sandbox_" + staging_suffix());
    std::error_code error;
    // Looked at only after the staging folder is ready, because purging old leftovers can take a
    // while. symlink_status does not follow links, so a link put in the directory's place is
    // refused.
    const auto own = fs::symlink_status(canonical_dir, error);
    if (error) return fail(AppError::conda(fmt::format("删除前环境已消失或不可读: {}", error.message())));
    if (own.type() != fs::file_type::directory) return fail(AppError::conda("删除前环境根类型发生变化，已中止"));

    report_delete_progress(reporter, 0.38, "movingEnvDir");
    // Source and target must share a volume, since a rename cannot cross filesystems. It moves the
    // whole tree or nothing, so no half-deleted environment is left under `envs`.
    fs::rename(canonical_dir, staging, error);
    if (error) return fail(AppError::conda(fmt::format("移动环境到暂存区失败（可能仍被占用）: {}", error.message())));
    emit_delete_log_line(reporter, fmt::format("已移入暂存区: {} -> {}", display(canonical_dir), display(staging)));

    report_delete_progress(reporter, 0.42, "purgingFiles");
    const fs::path purged = extended_length_path(staging);
    std::uint64_t counter = 0;
    OQ_TRY(purge_dir_with_progress(purged, &reporter, counter, 0.42, 0.9));
    emit_delete_log_line(reporter, fmt::format("首轮清理完成，共处理 {} 项", counter));

    report_delete_progress(reporter, 0.9, "verifyDelete");
    // Doubles after each round: 50, 100, 200, 400 and 800 ms, at most 1550 ms of waiting besides
    // the purges. The loop ends early once the path is gone.
    auto wait = 50ms;
    for (int retry = 1; retry <= kRetries && path_present(purged); ++retry) {
        report_band_step(reporter, fmt::format("deleteRetry|{}|{}", retry, kRetries), 0.9, 0.979);
        current_clock().sleep_for(wait, {});
        wait *= 2;
        // A fresh count for each round. The purge's result is dropped because path_present decides
        // whether the deletion succeeded.
        std::uint64_t again = 0;
        std::ignore = purge_dir_with_progress(purged, &reporter, again, 0.9, 0.98);
    }
    if (path_present(purged)) {
        emit_delete_log_line(reporter, fmt::format("残留暂存目录未能抹除: {}", display(purged)));
        return fail(AppError::conda(fmt::format("环境未能彻底删除，残留暂存目录: {}", display(purged))));
    }
    report_delete_progress(reporter, 0.99, "cleanupDone");
    return {};
}

void kill_env_python_processes(const fs::path& canonical_dir) {
    const auto candidates = interpreter_candidates(canonical_dir);
    if (candidates.empty()) return;
    const auto running = other_processes(candidates);
    if (running.empty()) return;
    for (const int pid : running) {
        logs::warn(kDeleteLogTarget, "终止环境内 Python 进程 pid={} prefix={}", pid, display(canonical_dir));
        platform::end_process(pid, platform::EndRequest::Ask);
    }
    current_clock().sleep_for(250ms, {});
    // Scans again instead of reusing `running`: processes that obeyed are left out, and an
    // interpreter started meanwhile is included.
    for (const int pid : other_processes(candidates)) platform::end_process(pid, platform::EndRequest::Force);
    // Leaves the killed processes a moment to disappear before the caller goes on to the rename.
    current_clock().sleep_for(100ms, {});
}

Result<fs::path> prepare_staging_root(const fs::path& canonical_dir) {
    if (!canonical_dir.has_parent_path() || canonical_dir == canonical_dir.root_path()) {
        return fail(AppError::conda("环境路径缺少 envs 父目录"));
    }
    const fs::path envs = canonical_dir.parent_path();
    if (envs.filename() != "envs") return fail(AppError::conda("环境路径不符合 …/envs/<name> 结构"));
    if (envs == envs.root_path()) return fail(AppError::conda("环境路径缺少 Orbiquill 数据根"));
    const fs::path root = resolve_staging_root(envs.parent_path());
    if (const auto made = ensure_directory(root); !made) {
        return fail(AppError::io(fmt::format("无法创建同卷暂存目录 {}: {}", display(root), made.error().message())));
    }
    // Runs before the caller moves anything here, so this deletion's own directory cannot be among
    // the leftovers.
    purge_staging_leftovers(root);
    return root;
}

std::string staging_suffix() {
    const auto since_epoch = current_clock().now().time_since_epoch();
    // A clock set before 1970 would give a negative count, which is raised to 0. Process 812 at
    // 1.5 s after the epoch gives "812_1500000000".
    const auto nanos =
        std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count(), 0);
    return fmt::format("{}_{}", platform::process_id(), nanos);
}

}  // namespace orbiquill::conda
