/*
 * Fills the caller's command table, binding each command name to its async mode, a description and
 * a handler from orbiquill::gee. Project listing gets its own section, and the work on billing
 * accounts and projects shares another. No handler is called during registration.
 */
#include "features/projects/commands.h"

#include "commands/registry.h"
#include "features/projects/delete_project_task.h"
#include "features/projects/project_commands.h"

namespace orbiquill::features::projects {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    auto listing = table.section(CommandSection::ProjectListing);
    listing.add("detect_gee_projects_cmd", Async, "读取 ADC 凭证、换取 access token，并拉取账号下全部 GCP 项目。",
                gee::detect_gee_projects_cmd);

    auto projects = table.section(CommandSection::CloudProjects);
    projects.add("detect_billing_accounts_cmd", Async,
                 "按前端传入的谷歌账号，拉取该 ADC 身份下全部 Cloud Billing 结算账号。",
                 gee::detect_billing_accounts_cmd, "payload");
    projects.add("detect_gee_project_members_cmd", Async, "读取指定项目的 IAM 成员与角色映射。",
                 gee::detect_gee_project_members_cmd, "payload");
    // The creation handler answers with a task id while the work goes on, so the outcome reaches
    // the frontend through events. The last event named here is spelled like kCreateFinishedEvent
    // in add_projects.h; change both together.
    projects.add("create_gee_project_cmd", Async,
                 "按前端表单参数创建 GCP 项目（立即返回 taskId；不可取消）。\n\n"
                 "事件：`cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle`、`gee-project-create-finished`。",
                 gee::create_gee_project_cmd, "app", "payload", "registry", "config");
    projects.add("check_gee_project_registration_cmd", Async, "检测指定 GCP 项目的 Earth Engine 是否已完成注册。",
                 gee::check_gee_project_registration_cmd, "payload");
    projects.add("get_gee_project_status_cmd", Async, "读取指定 GCP 项目的 API / 结算 / EE 注册状态（供右栏展示）。",
                 gee::get_gee_project_status_cmd, "payload");
    projects.add("delete_gee_project_cmd", Async,
                 "删除由 Orbiquill 创建的 GCP 项目（立即返回 taskId）。\n\n"
                 "事件：`cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle`、`gee-project-delete-finished`。",
                 gee::delete_gee_project_cmd, "app", "payload", "registry");
}

}  // namespace orbiquill::features::projects
