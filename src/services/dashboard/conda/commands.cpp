#include "services/dashboard/conda/commands.h"

#include "commands/job.h"
#include "db/conda/conda_scan_cache.h"
#include "logs/log.h"

namespace orbiquill::conda {

Result<DiskScanResult> scan_disks_cmd(db::DbState& db) {
    OQ_TRY_ASSIGN(auto result, run_job("卷扫描任务异常终止", [] { return scan_disks(); }));
    std::vector<std::string> names;
    names.reserve(result.disks.size());
    for (const auto& disk : result.disks) names.push_back(disk.name);
    const auto pruned =
        db.with_connection([&](db::Connection& connection) { return db::prune_scan_cache_volumes(connection, names); });
    if (!pruned) logs::warn("conda_scan_cache", "清理过期卷缓存失败: {}", pruned.error().fmt_display());
    return result;
}

Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                        config::GlobalConfigState& config) {
    const std::string default_environment = config.snapshot().conda.default_environment;
    return run_job("激活环境探测任务异常终止", [&] {
        return detect_activated_conda(args.volume_name, default_environment, current_process_environment());
    });
}

Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload) {
    return run_job("环境清单解析任务异常终止", [&payload] { return parse_conda_environment_yml(payload); });
}

Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload) {
    return run_job("模版解析任务异常终止", [&payload] { return parse_conda_template_oqt(payload); });
}

}  // namespace orbiquill::conda
