#include "features/discovery/commands.h"

#include "commands/job.h"
#include "features/discovery/scan_cache_store.h"
#include "features/templates/legacy_templates.h"
#include "logs/log.h"
#include "platform/folders.h"
#include "util/text.h"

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

Result<CondaScanResult> scan_conda_environments_cmd(const ScanCondaArgs& args, db::DbState& db) {
    const std::string name(text::trim(args.volume_name));
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    const auto generation = bump_scan_generation(name);
    // The rows, fingerprints and detail texts included, are built before the shared connection is taken.
    OQ_TRY_ASSIGN(auto scanned,
                  run_job("Conda 扫描任务异常终止", [&name]() -> Result<std::pair<CondaScanResult, VolumeScanRows>> {
                      OQ_TRY_ASSIGN(auto result, scan_conda_volume(name));
                      auto rows = scan_rows_from_result(result);
                      return std::pair(std::move(result), std::move(rows));
                  }));
    auto& [result, rows] = scanned;
    const auto stored =
        db.with_connection([&](db::Connection& connection) { return store_scan_rows(connection, rows, generation); });
    if (!stored) {
        logs::warn(kCacheLogTarget, "全量扫描缓存写入失败: {}", stored.error().fmt_display());
    } else if (!*stored) {
        logs::info(kCacheLogTarget, "全量扫描结果因代次过期未写入缓存");
    }
    return std::move(result);
}

Result<CondaCacheLoad> load_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db) {
    return run_job("Conda 缓存读取异常终止", [&]() -> Result<CondaCacheLoad> {
        OQ_TRY_ASSIGN(const auto own, db::open_database(db.path()));
        return load_conda_env_cache(*own, args.volume_name);
    });
}

Result<CondaCacheRefresh> revalidate_conda_env_cache_cmd(const ScanCondaArgs& args, db::DbState& db) {
    return run_job("Conda 缓存核对异常终止", [&]() -> Result<CondaCacheRefresh> {
        OQ_TRY_ASSIGN(const auto own, db::open_database(db.path()));
        return revalidate_conda_env_cache(*own, args.volume_name);
    });
}

Result<ActivatedCondaResult> detect_activated_conda_cmd(const DetectActivatedCondaArgs& args,
                                                        config::GlobalConfigState& config) {
    const std::string default_environment = config.snapshot().conda.default_environment;
    return run_job("激活环境探测任务异常终止", [&] {
        return detect_activated_conda(args.volume_name, default_environment, current_process_environment());
    });
}

Result<ExportEnvResult> export_conda_environment_cmd(App& app, const ExportEnvPayload& payload) {
    OQ_TRY(check_env_export_request(payload));
    return run_job("环境导出任务异常终止", [&] { return export_conda_environment(payload, app.opener()); });
}

Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload) {
    return run_job("环境清单解析任务异常终止", [&payload] { return parse_conda_environment_yml(payload); });
}

// The application's data directory comes from the platform layer here, so the handle itself is not needed.
Result<ListCondaTemplatesResult> list_conda_templates_cmd(App&, db::DbState& db,
                                                          const ListCondaTemplatesPayload& payload) {
    return db.with_connection([&payload](db::Connection& connection) {
        const auto data_dir = platform::app_data_dir();
        std::ignore = migrate_legacy_custom_templates(
            connection, data_dir ? std::optional<std::filesystem::path>(*data_dir) : std::nullopt);
        return list_conda_templates(connection, payload.language);
    });
}

Result<CondaTemplateSummary> create_conda_template_cmd(db::DbState& db, const CreateCondaTemplatePayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return create_conda_template(connection, payload); });
}

Result<CondaTemplateSummary> update_conda_template_cmd(db::DbState& db, const UpdateCondaTemplatePayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return update_conda_template(connection, payload); });
}

Result<bool> delete_conda_template_cmd(db::DbState& db, const DeleteCondaTemplatePayload& payload) {
    return db.with_connection([&payload](db::Connection& connection) -> Result<bool> {
        OQ_TRY(delete_conda_template(connection, payload));
        return true;
    });
}

Result<ExportCondaTemplateResult> export_conda_template_cmd(App& app, db::DbState& db,
                                                            const ExportCondaTemplatePayload& payload) {
    return db.with_connection(
        [&](db::Connection& connection) { return export_conda_template(connection, payload, app.opener()); });
}

Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload) {
    return run_job("模版解析任务异常终止", [&payload] { return parse_conda_template_oqt(payload); });
}

Result<ImportOqtResult> import_conda_template_cmd(db::DbState& db, const ImportOqtPayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return import_conda_template(connection, payload); });
}

Result<SearchGeoPackagesResult> search_geo_packages_cmd(const SearchGeoPackagesPayload& payload) {
    return run_job("包搜索任务异常终止",
                   [&payload]() -> Result<SearchGeoPackagesResult> { return search_geo_packages(payload); });
}

}  // namespace orbiquill::conda
