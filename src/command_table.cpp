#include "command_table.h"

#include "config/commands.h"
#include "error/frontend_error.h"
#include "executor/commands.h"
#include "identity.h"
#include "lifecycle/commands.h"
#include "lifecycle/open_files.h"
#include "logs/commands.h"
#include "notification.h"
#include "services/dashboard/conda/commands.h"
#include "services/dashboard/gee/commands.h"
#include "services/dashboard/gee/delete_project_task.h"
#include "services/dashboard/gee/log_out_gee.h"
#include "services/dashboard/gee/project_commands.h"
#include "services/dashboard/gee/task_commands.h"
#include "services/welcome/commands.h"
#include "services/welcome/gcloud_login.h"

namespace orbiquill {
namespace {

using enum CommandMode;

std::string get_app_version() {
    return std::string(kAppVersion);
}

void add_application_commands(CommandRegistry& table) {
    table.add("get_log_dir", Sync, "The log directory.", logs::get_log_dir);
    table.add("get_app_version", Sync, "The application version.", get_app_version);
    table.add("open_log_dir", Sync, "Opens the log directory in the file manager.", logs::open_log_dir, "app");
    table.add("export_logs", Sync, "Exports the logs as an archive.", logs::export_logs, "app");
    table.add("show_system_notification", Sync, "弹出系统级通知（GEE 任务完成 / 失败等）。", show_system_notification,
              "app", "title", "body");
    table.add("get_settings", Sync, "The current settings (the in-memory copy).", config::get_settings, "state");
    table.add("patch_settings", Sync,
              "Changes only the fields that the patch carries; written to disk first, then to memory.",
              config::patch_settings, "app", "patch", "config");
    table.add("get_startup_context", Sync, "The read-only start-up snapshot, with the resolved theme.",
              lifecycle::get_startup_context, "app", "state");
    table.add("take_pending_open_oqt_paths", Sync, "Takes the .oqt paths that are waiting to be opened.",
              lifecycle::take_pending_open_oqt_paths);
    table.add("report_frontend_error", Sync,
              "Writes an error of the interface to the log, under the target \"frontend\".", report_frontend_error,
              "payload");
}

void add_tool_commands(CommandRegistry& table) {
    table.add("start_cli_task", Async,
              "Starts a registered tool as a background task and answers at once. The task reports through "
              "`cli-stream-log`, `cli-task-progress` and `cli-task-lifecycle` (started, finished, cancelled, timeout, "
              "failed).\n\nA `timeoutSecs` of null means the default limit, 0 no limit.",
              executor::start_cli_task, "app", "taskId", "tool", "args", "cwd", "timeoutSecs", "config", "registry");
    table.add("stop_cli_task", Async, "中途强制中止指定的活跃任务。", executor::stop_cli_task, "taskId", "registry");
    table.add("check_welcome_environment", Sync, "仅检测本地环境是否已就绪（不触发安装）。",
              welcome::check_welcome_environment, "app");
    table.add("ensure_welcome_environment_cmd", Async,
              "检测并在需要时安装欢迎页研究环境；进度经 `welcome-env-progress` 推送。",
              welcome::ensure_welcome_environment_cmd, "app");
    table.add("verify_welcome_environment_cmd", Async, "登录前环境自检。", welcome::verify_welcome_environment_cmd,
              "app");
    table.add("check_welcome_gcloud_login", Async, "检查 Google ADC 是否已登录。", welcome::check_welcome_gcloud_login,
              "app");
    table.add("start_welcome_gcloud_login", Async,
              "Starts `gcloud auth application-default login`, returns the authorisation URL, and announces "
              "completion with the event `welcome-gcloud-auth-finished`.",
              welcome::start_welcome_gcloud_login, "app");
}

void add_environment_file_commands(CommandRegistry& table) {
    table.add("parse_conda_environment_yml_cmd", Async,
              "解析并清洗官方 `environment.yml`（预览，不创建环境）。\n\n"
              "剥离 build 与 prefix，pip 依赖与通道限于白名单，python 规范为受支持的 major.minor。",
              conda::parse_conda_environment_yml_cmd, "payload");
}

void add_template_commands(CommandRegistry& table) {
    table.add("parse_conda_template_oqt_cmd", Async,
              "解析并清洗 Orbiquill `.oqt` 模版（预览，不落盘）。\n\n"
              "校验软件标记、UTF-8 / BOM / 换行、Python、注册表包名等；名称/简介超长会截断并写入 warnings。",
              conda::parse_conda_template_oqt_cmd, "payload");
}

void add_google_account_commands(CommandRegistry& table) {
    table.add("detect_gee_account_cmd", Async, "探测私有目录 gcloud 是否登录，并将账号 / 组织写入 `settings.json`。",
              gee::detect_gee_account_cmd, "app", "config");
    table.add("set_active_gee_organization_cmd", Async,
              "切换当前选用的 GCP 组织（必须已在探测落盘的 `organizations` 列表中）。",
              gee::set_active_gee_organization_cmd, "app", "payload", "config");
    table.add("logout_gee_account_cmd", Async, "退出私有目录 Google ADC 账号（幂等；远端 revoke 尽力）。",
              gee::logout_gee_account_cmd, "app");
    table.add("relogin_gee_account_cmd", Async, "先幂等退出，再启动 ADC 登录；返回授权 URL。",
              gee::relogin_gee_account_cmd, "app");
}

void add_cloud_project_commands(CommandRegistry& table) {
    table.add("detect_gee_projects_cmd", Async, "读取 ADC 凭证、换取 access token，并拉取账号下全部 GCP 项目。",
              gee::detect_gee_projects_cmd);
    table.add("detect_gee_tasks_cmd", Async, "列出指定项目下的 Earth Engine 长任务（operations）。",
              gee::detect_gee_tasks_cmd, "app", "payload", "db");
    table.add("list_cached_gee_tasks_cmd", Async, "读取本地已落盘的 EE 任务（不访问网络；供前端校验 / 离线回退）。",
              gee::list_cached_gee_tasks_cmd, "payload", "db");
    table.add("detect_billing_accounts_cmd", Async,
              "按前端传入的谷歌账号，拉取该 ADC 身份下全部 Cloud Billing 结算账号。", gee::detect_billing_accounts_cmd,
              "payload");
    table.add("detect_gee_project_members_cmd", Async, "读取指定项目的 IAM 成员与角色映射。",
              gee::detect_gee_project_members_cmd, "payload");
    table.add("create_gee_project_cmd", Async,
              "按前端表单参数创建 GCP 项目（立即返回 taskId；不可取消）。\n\n"
              "事件：`cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle`、`gee-project-create-finished`。",
              gee::create_gee_project_cmd, "app", "payload", "registry", "config");
    table.add("check_gee_project_registration_cmd", Async, "检测指定 GCP 项目的 Earth Engine 是否已完成注册。",
              gee::check_gee_project_registration_cmd, "payload");
    table.add("get_gee_project_status_cmd", Async, "读取指定 GCP 项目的 API / 结算 / EE 注册状态（供右栏展示）。",
              gee::get_gee_project_status_cmd, "payload");
    table.add("delete_gee_project_cmd", Async,
              "删除由 Orbiquill 创建的 GCP 项目（立即返回 taskId）。\n\n"
              "事件：`cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle`、`gee-project-delete-finished`。",
              gee::delete_gee_project_cmd, "app", "payload", "registry");
}

}  // namespace

const CommandRegistry& command_table() {
    static const CommandRegistry table = [] {
        CommandRegistry commands;
        add_application_commands(commands);
        add_tool_commands(commands);
        add_environment_file_commands(commands);
        add_template_commands(commands);
        add_google_account_commands(commands);
        add_cloud_project_commands(commands);
        return commands;
    }();
    return table;
}

}  // namespace orbiquill
