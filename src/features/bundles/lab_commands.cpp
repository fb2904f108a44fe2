/*
 * Runs the export and the fetch of lab packages through run_job, each with its own text for an
 * abnormal end.
 */
#include "features/bundles/lab_commands.h"

#include "commands/job.h"
#include "db/state.h"

namespace orbiquill::synchronize {

Result<ExportLabConfigResult> export_lab_config_cmd(App& app, const ExportLabConfigPayload& payload) {
    return run_job("实验室同步包导出任务异常终止", [&]() -> Result<ExportLabConfigResult> {
        // Looked up within the job and before the export starts, so a missing database leaves
        // nothing half done.
        auto* db = app.try_state<db::DbState>();
        if (!db) return fail(AppError::database("数据库未就绪"));
        return db->with_connection(
            [&](db::Connection& connection) { return export_lab_config(connection, payload, app.opener()); });
    });
}

Result<FetchLabConfigResult> fetch_lab_config_cmd(const FetchLabConfigPayload& payload) {
    return run_job("实验室同步包拉取任务异常终止", [&payload] { return fetch_lab_config(payload); });
}

Result<SyncLabConfigResult> sync_lab_config_cmd(App& app, executor::CliTaskRegistry& registry,
                                                const SyncLabConfigPayload& payload) {
    // Gets no job here, because sync_lab_config runs its fetch and its template step as jobs
    // itself.
    return sync_lab_config(app, registry, payload);
}

}  // namespace orbiquill::synchronize
