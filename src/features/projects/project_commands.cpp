#include "features/projects/project_commands.h"

#include <fmt/format.h>

#include "executor/events.h"
#include "features/projects/ee_registration_poll.h"
#include "features/projects/project_ids.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

// A body that ends with an exception instead of a result.
template <class Body>
auto guarded(std::string_view prefix, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return fail(AppError::other(std::string(prefix) + logs::current_exception_reason()));
    }
}

void run_create_gee_project_task(App& app, const std::string& task_id, const CreateGeeProjectPayload& payload,
                                 const std::optional<std::string>& organization_hint) {
    using executor::TaskStatus;
    executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Started, std::nullopt,
                                      fmt::format("创建 GCP 项目 {}", payload.project_id));
    bool broke_off = false;
    const auto outcome = [&]() -> Result<CreateGeeProjectResult> {
        try {
            ProjectTaskContext context(app, task_id);
            report_create_project_progress(context, 0.02, "queuing");
            return create_gee_project(context, payload, organization_hint);
        } catch (...) {
            broke_off = true;
            return fail(AppError::other("创建 GEE 项目任务异常终止: " + logs::current_exception_reason()));
        }
    }();
    if (!outcome) {
        const auto message = outcome.error().fmt_display();
        if (broke_off) {
            logs::error(kAddProjectsLogTarget, "{}", message);
        } else {
            logs::error(kAddProjectsLogTarget, "创建 GEE 项目失败 task_id={}: {}", task_id, message);
        }
        executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Failed, std::nullopt, message);
        emit_gee_project_create_finished(app, task_id, "failed", std::nullopt, message);
        return;
    }
    const bool pending = outcome->is_first_finished && !outcome->is_registered;
    // Both registered and stored before the finish events, so that a deletion started from one of them finds the poll
    // to stop and the current project to clear.
    auto* polls = app.try_state<EeRegistrationPollRegistry>();
    auto poll = pending && polls ? register_ee_registration_poll(*polls, outcome->project_id) : std::stop_source();
    if (auto* config = app.try_state<config::GlobalConfigState>()) {
        if (const auto stored = config::set_current_project_setting(*config, outcome->project_id); !stored) {
            logs::warn(kAddProjectsLogTarget, "写入 current_project 到 settings.json 失败: {}",
                       stored.error().fmt_display());
        }
    }
    executor::emit_cli_task_progress(app, task_id, pending ? 0.97 : 1.0,
                                     pending ? "eeRegisterPending" : "createProjectDone");
    executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Finished, 0);
    emit_gee_project_create_finished(app, task_id, "finished", *outcome, std::nullopt);
    if (pending) start_ee_registration_poll(app, task_id, outcome->project_id, std::move(poll));
}

}  // namespace

Result<GeeProjectsDetectResult> detect_gee_projects_cmd() {
    return guarded("GEE 项目探测任务异常终止: ", [] { return detect_gee_projects(); });
}

Result<GetGeeProjectStatusResult> get_gee_project_status_cmd(const GetGeeProjectStatusPayload& payload) {
    return guarded("项目状态查询任务异常终止: ", [&] { return get_gee_project_status(payload.project_id); });
}

Result<CheckGeeRegistrationResult> check_gee_project_registration_cmd(const CheckGeeRegistrationPayload& payload) {
    return guarded("EE 注册检测任务异常终止: ", [&] { return check_gee_project_registration(payload.project_id); });
}

Result<DetectGeeProjectMembersResult> detect_gee_project_members_cmd(const DetectGeeProjectMembersPayload& payload) {
    return guarded("项目成员探测任务异常终止: ", [&] { return detect_gee_project_members(payload); });
}

Result<GeeBillingAccountsDetectResult> detect_billing_accounts_cmd(const DetectBillingAccountsPayload& payload) {
    return guarded("结算账号探测任务异常终止: ", [&] { return detect_billing_accounts(payload.account); });
}

Result<executor::StartCliTaskResponse> create_gee_project_cmd(App& app, const CreateGeeProjectPayload& payload,
                                                              executor::CliTaskRegistry& registry,
                                                              config::GlobalConfigState& config) {
    const std::string stored(text::trim(config.snapshot().gcloud.organization_id));
    const auto hint = stored.empty() ? std::nullopt : std::optional(stored);
    OQ_TRY_ASSIGN(const auto project_id, validate_new_project_id(payload.project_id));
    auto task_id = "create-gee-project-" + project_id;
    logs::info(kAddProjectsLogTarget, "排队创建 GEE 项目 task_id={} project_id={}", task_id, project_id);
    OQ_TRY_ASSIGN(auto registration, registry.register_uncancellable_task(task_id));
    app.runtime().spawn([&app, task_id, payload, hint, registration = std::move(registration)]() mutable {
        run_create_gee_project_task(app, task_id, payload, hint);
        registration.unregister();
    });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::gee
