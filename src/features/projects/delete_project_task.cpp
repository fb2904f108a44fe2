/*
 * Starts a project deletion as a background task and reports its end. The command validates the
 * id, cancels the project's registration poll, registers the task and spawns the run, then answers
 * with the task id. The run turns errors and exceptions alike into one failure text, so that
 * either path ends with a lifecycle event followed by the finish event.
 */
#include "features/projects/delete_project_task.h"

#include <fmt/format.h>

#include "config/state.h"
#include "executor/events.h"
#include "features/projects/ee_registration_poll.h"
#include "features/projects/project_ids.h"
#include "logs/crash.h"
#include "logs/log.h"

namespace orbiquill::gee {
namespace {

// Whether the settings named the project as current and were saved without it.
bool clear_current_project(App& app, const std::string& project_id) {
    auto* config = app.try_state<config::GlobalConfigState>();
    if (!config) return false;
    const auto cleared = config::clear_current_project_setting(*config, project_id);
    // A failed save is only logged, because the project is already deleted and the task must still
    // count as finished.
    if (!cleared) {
        logs::warn(kDeleteLogTarget, "清理 settings.json current_project 失败: {}", cleared.error().fmt_display());
        return false;
    }
    return cleared->cleared;
}

}  // namespace

Result<executor::StartCliTaskResponse> delete_gee_project_cmd(App& app, const DeleteGeeProjectPayload& payload,
                                                              executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(const auto project_id, validate_project_id(payload.project_id));
    // Derived from the project, so repeated requests for "demo-1" share the id
    // "delete-gee-project-demo-1".
    auto task_id = "delete-gee-project-" + project_id;
    // Happens before the registration, so the poll stays cancelled even if registering the task
    // then fails.
    if (auto* polls = app.try_state<EeRegistrationPollRegistry>()) {
        if (cancel_ee_registration_poll(*polls, project_id)) {
            logs::info(kDeleteLogTarget, "已取消 EE 注册后台轮询 project_id={}", project_id);
        }
    }
    logs::info(kDeleteLogTarget, "排队删除 GEE 项目 task_id={} project_id={}", task_id, project_id);
    OQ_TRY_ASSIGN(auto registration, registry.register_uncancellable_task(task_id));
    // `app` is captured by reference and must outlive the task; the ids are copied because the
    // command returns before the task ends. The registration moves into the task and is released
    // only after the finish event.
    app.runtime().spawn([&app, task_id, project_id, registration = std::move(registration)]() mutable {
        run_delete_gee_project_task(app, task_id, project_id);
        registration.unregister();
    });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

void run_delete_gee_project_task(App& app, const std::string& task_id, const std::string& project_id) {
    using executor::TaskStatus;
    executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Started, std::nullopt,
                                      fmt::format("删除 GCP 项目 {}", project_id));
    std::optional<std::string> failure;
    // A placeholder that is never reported: either the assignment below replaces it, or an
    // exception sets `failure` first.
    Result<DeleteGeeProjectResult> outcome = fail(AppError::other(""));
    try {
        ProjectTaskContext context(app, task_id);
        report_delete_project_progress(context, 0.02, "queuing");
        outcome = delete_gee_project(context, project_id);
        if (!outcome) {
            failure = outcome.error().fmt_display();
            logs::error(kDeleteLogTarget, "删除 GEE 项目失败 task_id={}: {}", task_id, *failure);
        }
    } catch (...) {
        // Catches everything, so that an exception still leads to the failed events and to the
        // unregistering in the caller.
        failure = "删除 GEE 项目任务异常终止: " + logs::current_exception_reason();
        logs::error(kDeleteLogTarget, "{}", *failure);
    }
    if (failure) {
        executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Failed, std::nullopt, *failure);
        emit_gee_project_delete_finished(app, task_id, "failed", std::nullopt, failure);
        return;
    }
    // Runs only after a success, so a failed deletion leaves the current project in the settings.
    // It must precede the finish event, which carries the flag.
    outcome->cleared_local_current_project = clear_current_project(app, outcome->project_id);
    executor::emit_cli_task_progress(app, task_id, 1.0, "deleteDone");
    executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Finished, 0);
    emit_gee_project_delete_finished(app, task_id, "finished", *outcome, std::nullopt);
}

}  // namespace orbiquill::gee
