/*
 * Lists a project's tasks live and then stores them, as two separate jobs, or answers straight
 * from the local table without a job.
 */
#include "features/ee_tasks/task_commands.h"

#include "commands/job.h"

namespace orbiquill::gee {

Result<DetectGeeTasksResult> detect_gee_tasks_cmd(App& app, const DetectGeeTasksPayload& payload, db::DbState& db) {
    OQ_TRY_ASSIGN(auto result, run_job("EE 任务探测任务异常终止", [&] {
                      return detect_gee_tasks(payload.project_id, payload.scope, app.runtime().stop_token());
                  }));
    // The outcome of storing is passed on whole rather than through OQ_TRY, so a database error
    // still leaves the caller with the listing.
    record_gee_task_persist(
        result, run_job("EE 任务落盘任务异常终止", [&] { return save_detected_gee_tasks_in_db(db, result); }));
    return result;
}

Result<DetectGeeTasksResult> list_cached_gee_tasks_cmd(const ListCachedGeeTasksPayload& payload, db::DbState& db) {
    return list_cached_gee_tasks_in_db(db, payload);
}

}  // namespace orbiquill::gee
