#include "command_table.h"

#include "config/commands.h"
#include "error/frontend_error.h"
#include "executor/commands.h"
#include "features/account/commands.h"
#include "features/account/gcloud_login.h"
#include "features/account/log_out_gee.h"
#include "features/bundles/lab_commands.h"
#include "features/bundles/machine_change_commands.h"
#include "features/discovery/commands.h"
#include "features/discovery/gpu_commands.h"
#include "features/ee_tasks/task_commands.h"
#include "features/environments/activate_env.h"
#include "features/environments/add_conda.h"
#include "features/environments/add_conda_and_env.h"
#include "features/environments/delete_conda.h"
#include "features/environments/edit_packages.h"
#include "features/environments/import_env_task.h"
#include "features/projects/delete_project_task.h"
#include "features/projects/project_commands.h"
#include "features/toolchain/commands.h"
#include "identity.h"
#include "lifecycle/commands.h"
#include "lifecycle/open_files.h"
#include "logs/commands.h"
#include "notification.h"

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

void add_package_commands(CommandRegistry& table) {
    table.add("export_devices_cmd", Async,
              "换机导出：私有环境、自建模版与本机 GEE 任务记录写入一个 `.oqn` 换机包（注释头 + JSON）。\n\n"
              "`outputPath` 优先；否则写入下载目录并在文件管理器中定位。",
              changing::export_devices_cmd, "app", "db", "payload");
    table.add("parse_devices_oqn_cmd", Async, "换机包解析预览：完备文件检查 + 结构化 / 嵌套校验（不落盘）。",
              changing::parse_devices_oqn_cmd, "payload");
    table.add("import_devices_cmd", Async,
              "换机包导入：再次完整校验后写入本机缺少的自建模版，并为目标卷缺少的每个环境启动后台导入。",
              changing::import_devices_cmd, "app", "registry", "payload");
    table.add("export_lab_config_cmd", Async,
              "导出实验室同步包 `.oqs`：私有环境与自建模版（不含个人 GEE 任务），供托管到实验室服务器。",
              synchronize::export_lab_config_cmd, "app", "payload");
    table.add("fetch_lab_config_cmd", Async,
              "从实验室 URL 拉取 `.oqs`：校验软件标记与 kind，返回正文、sha256 与缓存校验头（支持 304）。",
              synchronize::fetch_lab_config_cmd, "payload");
    table.add("sync_lab_config_cmd", Async, "拉取服务器 `.oqs` 并自动导入（模版落盘 + 缺失环境异步创建）。",
              synchronize::sync_lab_config_cmd, "app", "registry", "payload");
}

void add_tool_commands(CommandRegistry& table) {
    table.add("start_cli_task", Async,
              "Starts a registered tool as a background task and answers at once. The task reports through "
              "`cli-stream-log`, `cli-task-progress` and `cli-task-lifecycle` (started, finished, cancelled, timeout, "
              "failed).\n\nA `timeoutSecs` of null means the default limit, 0 no limit.",
              executor::start_cli_task, "app", "taskId", "tool", "args", "cwd", "timeoutSecs", "config", "registry");
    table.add("stop_cli_task", Async, "中途强制中止指定的活跃任务。", executor::stop_cli_task, "taskId", "registry");
    table.add("check_welcome_environment", Async, "仅检测本地环境是否已就绪（不触发安装）。",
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

void add_discovery_commands(CommandRegistry& table) {
    table.add("scan_disks_cmd", Async, "扫描本机卷（挂载点、内置或外置）；同时清理已不存在的卷的扫描缓存。",
              conda::scan_disks_cmd, "db");
    table.add("scan_gpus_cmd", Async, "扫描本机显卡：厂商、是否独立显卡、NVIDIA 驱动与 CUDA 可用性。",
              cuda::scan_gpus_cmd, "app");
    table.add("scan_conda_environments_cmd", Async, " 按卷名称全量扫描 Conda 安装与环境，并覆盖该卷缓存。",
              conda::scan_conda_environments_cmd, "args", "db");
    table.add("load_conda_env_cache_cmd", Async,
              "读取卷的 Conda 扫描缓存（不扫描磁盘）；卷未挂载时仍返回缓存，`volumeMounted` 为 false。",
              conda::load_conda_env_cache_cmd, "args", "db");
    table.add("revalidate_conda_env_cache_cmd", Async,
              "按指纹核对卷的扫描缓存：只重扫新增或变化的环境，必要时全量扫描；有变化才写回缓存。",
              conda::revalidate_conda_env_cache_cmd, "args", "db");
    table.add("detect_activated_conda_cmd", Async,
              "探测指定卷上的当前激活环境：进程的 CONDA_PREFIX、CONDA_DEFAULT_ENV、默认环境设置、沙箱的 "
              "`.active_env`，依次判定。",
              conda::detect_activated_conda_cmd, "args", "config");
}

void add_environment_lifecycle_commands(CommandRegistry& table) {
    table.add("activate_conda_environment_cmd", Async,
              "激活 Orbiquill 私有目录下的用户环境（写 `.active_env` + 更新默认环境设置）。",
              conda::activate_conda_environment_cmd, "payload", "config");
    table.add("deactivate_conda_environment_cmd", Async,
              "取消 Orbiquill 私有环境的应用层激活标记（清除 `.active_env`；不关闭已打开终端）。\n\n"
              "已打开终端内请执行 `orbiquill_deactivate` 恢复该窗口 PATH。",
              conda::deactivate_conda_environment_cmd, "payload", "config");
    table.add("create_conda_environment_cmd", Async,
              "在应用沙箱内用内置 micromamba 异步创建用户环境（立即返回 taskId）。\n\n"
              "可用 `stop_cli_task` 取消；进度经 `cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle` 推送，"
              "结束时推送 `conda-create-finished`。",
              conda::create_conda_environment_cmd, "app", "payload", "registry");
    table.add("create_conda_and_env_cmd", Async,
              "卷上无 Conda 可执行文件（`is_exe: false`）时：先安装欢迎页工具链，再创建用户环境。\n\n"
              "安装进度：`welcome-env-progress`；创建阶段事件与 `create_conda_environment_cmd` 相同。",
              conda::create_conda_and_env_cmd, "app", "payload", "registry");
    table.add("add_conda_packages_cmd", Async,
              "按期望状态编辑沙箱环境中的包（立即返回 taskId）：安装缺少的包，卸载列表之外的受管包。\n\n"
              "可用 `stop_cli_task` 取消；结束时推送 `conda-install-finished`。",
              conda::add_conda_packages_cmd, "app", "payload", "registry");
    table.add("delete_conda_environment_cmd", Async,
              "仅删除应用私有目录 `envs/<name>` 下的用户环境（立即返回 taskId）。\n\n"
              "进度经 `cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle` 推送，结束时推送 "
              "`conda-delete-finished`。",
              conda::delete_conda_environment_cmd, "app", "payload", "registry");
}

void add_environment_file_commands(CommandRegistry& table) {
    table.add("export_conda_environment_cmd", Async,
              "将沙箱私有环境导出为清洗后的标准 `environment.yml`（软钉、尽量跨平台）。\n\n"
              "不写 prefix 与 build 串，pip 段仅限目录白名单；依赖为 name=version，python 为 major.minor；剔除平台专属"
              "运行时包；优先使用 requested spec，否则软钉全部已装包。`outputPath` 优先，否则 `saveToDownloads: true` "
              "写入下载目录并定位；两者皆空时仅返回 YAML 文本。",
              conda::export_conda_environment_cmd, "app", "payload");
    table.add("parse_conda_environment_yml_cmd", Async,
              "解析并清洗官方 `environment.yml`（预览，不创建环境）。\n\n"
              "剥离 build 与 prefix，pip 依赖与通道限于白名单，python 规范为受支持的 major.minor。",
              conda::parse_conda_environment_yml_cmd, "payload");
    table.add("import_conda_environment_cmd", Async,
              "由清洗后的 `environment.yml` 异步导入并创建沙箱私有环境（立即返回 taskId）。\n\n"
              "事件与 `create_conda_environment_cmd` 相同（`cli-task-progress`、`conda-create-finished`）；"
              "清单中的环境名不符合沙箱规则时须提供 `envNameOverride`。",
              conda::import_conda_environment_cmd, "app", "payload", "registry");
}

void add_template_commands(CommandRegistry& table) {
    table.add("list_conda_templates_cmd", Async,
              "列出预设 Conda 科研模版及其预装包元数据（名称 / 领域 / 体积 / 简介 / 许可证）。\n\n"
              "`payload.language` 控制领域与简介文案：`zh-CN` / `en-US` / `zh-HK`。\n"
              "自定义模版从 SQLite `conda_templates` 读取（必要时导入旧版 JSON）。",
              conda::list_conda_templates_cmd, "app", "db", "payload");
    table.add("create_conda_template_cmd", Async, "创建用户自定义 Conda 模版并持久化到 SQLite。",
              conda::create_conda_template_cmd, "db", "payload");
    table.add("update_conda_template_cmd", Async, "更新用户自定义 Conda 模版", conda::update_conda_template_cmd, "db",
              "payload");
    table.add("delete_conda_template_cmd", Async, "删除（硬删除）用户自定义 Conda 模版。",
              conda::delete_conda_template_cmd, "db", "payload");
    table.add("export_conda_template_cmd", Async,
              "导出 Conda 科研模版为跨平台 `.oqt`（注释头软件标记 + 规范化 JSON）。\n\n"
              "`outputPath` 优先；否则可设 `saveToDownloads: true` 写入下载目录并定位文件。\n"
              "二者皆空则只返回文件全文。",
              conda::export_conda_template_cmd, "app", "db", "payload");
    table.add("parse_conda_template_oqt_cmd", Async,
              "解析并清洗 Orbiquill `.oqt` 模版（预览，不落盘）。\n\n"
              "校验软件标记、UTF-8 / BOM / 换行、Python、注册表包名等；名称/简介超长会截断并写入 warnings。",
              conda::parse_conda_template_oqt_cmd, "payload");
    table.add("import_conda_template_cmd", Async, "从 `.oqt` 导入并创建自定义 Conda 模版。",
              conda::import_conda_template_cmd, "db", "payload");
    table.add("search_geo_packages_cmd", Async, "精选目录 + conda-forge 搜索。只返回已确认存在的包名，供点选后安装。",
              conda::search_geo_packages_cmd, "payload");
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
        add_package_commands(commands);
        add_tool_commands(commands);
        add_discovery_commands(commands);
        add_environment_lifecycle_commands(commands);
        add_environment_file_commands(commands);
        add_template_commands(commands);
        add_google_account_commands(commands);
        add_cloud_project_commands(commands);
        return commands;
    }();
    return table;
}

}  // namespace orbiquill
