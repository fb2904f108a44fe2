#include "features/bundles/apply_devices.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "commands/job.h"
#include "db/state.h"
#include "features/bundles/bundle_document.h"
#include "features/bundles/import_config.h"
#include "features/bundles/import_devices.h"
#include "features/ee_tasks/task_store.h"
#include "json/codec.h"
#include "logs/log.h"

namespace orbiquill::changing {

void describe(json::RecordSchema<ImportDevicesPayload>& schema) {
    using T = ImportDevicesPayload;
    schema.named("ImportDevicesPayload", kApplyDevicesModule, " 换机包导入入参。");
    schema.field("oqnText", &T::oqn_text, " `.oqn` 全文（注释头 + JSON）。");
    schema.field("volumeName", &T::volume_name, " 环境导入目标卷（与 `scan_disks` 名称一致）；缺省取内置盘。");
    schema.field("language", &T::language, " 模版展示语言。");
    schema.also_read_from_array(0);
}

void describe(json::RecordSchema<ImportDevicesResult>& schema) {
    using T = ImportDevicesResult;
    schema.named("ImportDevicesResult", kApplyDevicesModule, " 换机包导入摘要。");
    schema.field("templatesImported", &T::templates_imported);
    schema.field("templatesSkipped", &T::templates_skipped);
    schema.field("environmentsStarted", &T::environments_started);
    schema.field("environmentsSkipped", &T::environments_skipped);
    schema.field("environmentTaskIds", &T::environment_task_ids, " 已启动的环境导入 `taskId`（后台继续）。");
    schema.field("warnings", &T::warnings);
}

Result<ImportDevicesResult> import_devices(App& app, executor::CliTaskRegistry& registry,
                                           const ImportDevicesPayload& payload) {
    OQ_TRY_ASSIGN(const auto package, run_job("换机包解析任务异常终止", [&payload] {
                      return read_devices_package({.file_path = std::nullopt, .oqn_text = payload.oqn_text});
                  }));
    OQ_TRY_ASSIGN(auto preview,
                  run_job("换机包解析任务异常终止", [&package] { return preview_devices_package(package); }));
    const auto& document = package.document;
    auto* db = app.try_state<db::DbState>();
    if (!db) return fail(AppError::database("数据库未就绪"));
    // First, since a failure here leaves everything as it was.
    OQ_TRY_ASSIGN(const auto tasks_added, run_job("换机包任务记录导入任务异常终止", [&] {
                      return db->with_connection([&](db::Connection& connection) {
                          return db::insert_missing_gee_task_rows(connection, document.gee_tasks);
                      });
                  }));
    OQ_TRY_ASSIGN(auto templates, run_job("换机包模版导入任务异常终止", [&] {
                      return db->with_connection([&](db::Connection& connection) {
                          return synchronize::import_lab_templates(connection, document, payload.language);
                      });
                  }));
    OQ_TRY_ASSIGN(const auto volume, synchronize::resolve_import_volume(payload.volume_name));
    auto starts = synchronize::start_environment_imports(app, registry, volume, document.environments);

    ImportDevicesResult result{.templates_imported = templates.templates_imported,
                               .templates_skipped = templates.templates_skipped,
                               .environments_started = starts.started,
                               .environments_skipped = starts.skipped,
                               .environment_task_ids = std::move(starts.task_ids),
                               .warnings = std::move(preview.warnings)};
    if (!document.gee_tasks.empty()) {
        result.warnings.push_back(fmt::format("GEE 任务记录：已导入 {} 条，其余 {} 条本机已有，保持不变", tasks_added,
                                              document.gee_tasks.size() - tasks_added));
    }
    std::ranges::move(templates.warnings, std::back_inserter(result.warnings));
    std::ranges::move(starts.warnings, std::back_inserter(result.warnings));
    logs::info(kApplyDevicesModule, "换机包导入 templates=+{}/skip={} envs=+{}/skip={} gee_tasks=+{}/skip={} volume={}",
               result.templates_imported, result.templates_skipped, result.environments_started,
               result.environments_skipped, tasks_added, document.gee_tasks.size() - tasks_added, volume);
    return result;
}

}  // namespace orbiquill::changing
