/*
 * Carries out the discovery commands and enters them in the command table. A full scan draws a
 * generation number, scans in a job, and then stores its rows through the shared connection.
 * Reading or checking the cache opens a separate connection inside its job. The functions ending
 * in _answer return finished JSON text in place of structs, and they are the ones registered for
 * scanning, loading and revalidating.
 */
#include "features/discovery/commands.h"

#include <functional>
#include <future>

#include "commands/job.h"
#include "commands/registry.h"
#include "features/discovery/gpu_commands.h"
#include "features/discovery/scan_cache_store.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::conda {

Result<DiskScanResult> scan_disks_cmd(db::DbState& db) {
    OQ_TRY_ASSIGN(auto result, run_job("卷扫描任务异常终止", [] { return scan_disks(); }));
    std::vector<std::string> names;
    names.reserve(result.disks.size());
    for (const auto& disk : result.disks) names.push_back(disk.name);
    // Reached after a successful scan only, so a failed one cannot cost any volume its cache. The
    // pruning is a side task: its own failure is logged and the disks are still returned.
    const auto pruned =
        db.with_connection([&](db::Connection& connection) { return db::prune_scan_cache_volumes(connection, names); });
    if (!pruned) logs::warn("conda_scan_cache", "清理过期卷缓存失败: {}", pruned.error().fmt_display());
    return result;
}

namespace {

using Scanned = std::pair<CondaScanResult, VolumeScanRows>;

// The scan with the rows it stored; `alongside`, when given, is run on them while they are stored.
Result<Scanned> scan_and_store(const ScanCondaArgs& args, db::DbState& db,
                               const std::function<void(const Scanned&)>& alongside = {}) {
    const std::string name(text::trim(args.volume_name));
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    // Drawn before the scan starts, so that work begun later outranks it. If this scan draws 5 and
    // another then draws 6, the store below sees that 5 is stale and drops these rows. Drawn after
    // the scan, the number would let old findings replace newer ones.
    const auto generation = bump_scan_generation(name);
    // The rows, fingerprints and detail texts included, are built before the shared connection is taken.
    OQ_TRY_ASSIGN(auto scanned, run_job("Conda 扫描任务异常终止", [&name]() -> Result<Scanned> {
                      OQ_TRY_ASSIGN(auto result, scan_conda_volume(name));
                      auto rows = scan_rows_from_result(result);
                      return std::pair(std::move(result), std::move(rows));
                  }));
    // Borrows `scanned` and `generation`, which therefore have to outlive the storing thread.
    const auto store = [&] {
        return db.with_connection(
            [&](db::Connection& connection) { return store_scan_rows(connection, scanned.second, generation); });
    };
    Result<bool> stored = false;
    if (alongside) {
        // The store on another thread, so that what `alongside` makes is this thread's to free.
        auto storing = std::async(std::launch::async, store);
        // Both threads now read `scanned`, so the callback must not change it. Should it throw,
        // the future's destructor waits for the store to end before `scanned` goes away.
        alongside(scanned);
        stored = storing.get();
    } else {
        stored = store();
    }
    // Neither a failed store nor a stale generation spoils the answer: the scan is returned in
    // each case, and just the cache goes without it.
    if (!stored) {
        logs::warn(kCacheLogTarget, "全量扫描缓存写入失败: {}", stored.error().fmt_display());
    } else if (!*stored) {
        logs::info(kCacheLogTarget, "全量扫描结果因代次过期未写入缓存");
    }
    return scanned;
}

}  // namespace

Result<CondaScanResult> scan_conda_environments_cmd(const ScanCondaArgs& args, db::DbState& db) {
    OQ_TRY_ASSIGN(auto scanned, scan_and_store(args, db));
    return std::move(scanned.first);
}

Result<CondaCacheLoad> load_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db) {
    return run_job("Conda 缓存读取异常终止", [&]() -> Result<CondaCacheLoad> {
        OQ_TRY_ASSIGN(const auto own, db::open_database(db.path(), db::Reads::Mapped));
        return load_conda_env_cache(*own, args.volume_name);
    });
}

Result<CondaCacheRefresh> revalidate_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db) {
    return run_job("Conda 缓存核对异常终止", [&]() -> Result<CondaCacheRefresh> {
        OQ_TRY_ASSIGN(const auto own, db::open_database(db.path(), db::Reads::Mapped));
        return revalidate_conda_env_cache(*own, args.volume_name);
    });
}

Result<json::Written<CondaScanResult>> scan_conda_environments_answer(const ScanCondaArgs& args, db::DbState& db) {
    std::string text;
    // The detail texts were already made for the rows, so scan_details lends them to the writer
    // instead of having them serialized again. Its views point into `rows`, which live until
    // scan_and_store returns.
    OQ_TRY(scan_and_store(args, db, [&text](const Scanned& scanned) {
        const auto& [result, rows] = scanned;
        text = serialize_scan_result(result, scan_details(result, rows));
    }));
    return json::Written<CondaScanResult>{std::move(text)};
}

Result<json::Written<CondaCacheLoad>> load_conda_env_cache_answer(const ScanCondaArgs& args, db::DbState& db) {
    OQ_TRY_ASSIGN(auto text, run_job("Conda 缓存读取异常终止", [&]() -> Result<std::string> {
                      OQ_TRY_ASSIGN(const auto own, db::open_database(db.path(), db::Reads::Mapped));
                      return write_conda_env_cache_load(*own, args.volume_name);
                  }));
    return json::Written<CondaCacheLoad>{std::move(text)};
}

Result<json::Written<CondaCacheRefresh>> revalidate_conda_env_cache_answer(const ScanCondaArgs& args, db::DbState& db) {
    OQ_TRY_ASSIGN(auto text, run_job("Conda 缓存核对异常终止", [&]() -> Result<std::string> {
                      OQ_TRY_ASSIGN(const auto own, db::open_database(db.path(), db::Reads::Mapped));
                      return write_conda_env_cache_refresh(*own, args.volume_name);
                  }));
    return json::Written<CondaCacheRefresh>{std::move(text)};
}

Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                        config::GlobalConfigState& config) {
    // Copied before the job starts, so a change of the settings during the detection does not
    // affect it.
    const std::string default_environment = config.snapshot().conda.default_environment;
    return run_job("激活环境探测任务异常终止", [&] {
        return detect_activated_conda(args.volume_name, default_environment, current_process_environment());
    });
}

}  // namespace orbiquill::conda

namespace orbiquill::features::discovery {

using enum CommandMode;

// The strings after a handler name its parameters in order, such as "args", "db", and have to
// follow a change of its signature.
void register_commands(CommandRegistry& table) {
    auto discovery = table.section(CommandSection::Discovery);
    discovery.add("scan_disks_cmd", Async, "扫描本机卷（挂载点、内置或外置）；同时清理已不存在的卷的扫描缓存。",
                  conda::scan_disks_cmd, "db");
    discovery.add("scan_gpus_cmd", Async, "扫描本机显卡：厂商、是否独立显卡、NVIDIA 驱动与 CUDA 可用性。",
                  cuda::scan_gpus_cmd, "app");
    discovery.add("scan_conda_environments_cmd", Async, " 按卷名称全量扫描 Conda 安装与环境，并覆盖该卷缓存。",
                  conda::scan_conda_environments_answer, "args", "db");
    discovery.add("load_conda_env_cache_cmd", Async,
                  "读取卷的 Conda 扫描缓存（不扫描磁盘）；卷未挂载时仍返回缓存，`volumeMounted` 为 false。",
                  conda::load_conda_env_cache_answer, "args", "db");
    discovery.add("revalidate_conda_env_cache_cmd", Async,
                  "按指纹核对卷的扫描缓存：只重扫新增或变化的环境，必要时全量扫描；有变化才写回缓存。",
                  conda::revalidate_conda_env_cache_answer, "args", "db");
    discovery.add("detect_activated_conda_cmd", Async,
                  "探测指定卷上的当前激活环境：进程的 CONDA_PREFIX、CONDA_DEFAULT_ENV、默认环境设置、沙箱的 "
                  "`.active_env`，依次判定。",
                  conda::detect_activated_conda_cmd, "args", "config");
}

}  // namespace orbiquill::features::discovery
