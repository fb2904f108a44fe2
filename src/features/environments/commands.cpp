/*
 * Enters the commands for private environments in the command table and holds the two handlers
 * that work on environment files without a background task. Registration pairs a command name and
 * its description with a handler and the names of that handler's parameters. The export and
 * preview handlers do their work through run_job and return the result itself, while the
 * task-based handlers report their outcome later through events.
 */
#include "features/environments/commands.h"

#include "commands/job.h"
#include "commands/registry.h"
#include "features/environments/activate_env.h"
#include "features/environments/add_conda.h"
#include "features/environments/add_conda_and_env.h"
#include "features/environments/delete_conda.h"
#include "features/environments/edit_packages.h"
#include "features/environments/import_env_task.h"

namespace orbiquill::conda {

// The check stands outside run_job, so a refused request returns its error without a job being
// started.
Result<ExportEnvResult> export_conda_environment_cmd(App& app, const ExportEnvPayload& payload) {
    OQ_TRY(check_env_export_request(payload));
    return run_job("环境导出任务异常终止", [&] { return export_conda_environment(payload, app.opener()); });
}

// Returns only the parsed content; it takes no App, so it has no means here to emit events or
// start a task.
Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload) {
    return run_job("环境清单解析任务异常终止", [&payload] { return parse_conda_environment_yml(payload); });
}

}  // namespace orbiquill::conda

namespace orbiquill::features::environments {

using enum CommandMode;

// The strings after each handler name its parameters in order, as with "app" and "payload" for the
// export. When a handler's signature changes, its entry here must change with it.
void register_commands(CommandRegistry& table) {
    auto lifecycle = table.section(CommandSection::EnvironmentLifecycle);
    // Activation and deactivation are given the config but no task registry, unlike the entries
    // that follow in this section.
    lifecycle.add("activate_conda_environment_cmd", Async,
                  "激活 Orbiquill 私有目录下的用户环境（写 `.active_env` + 更新默认环境设置）。",
                  conda::activate_conda_environment_cmd, "payload", "config");
    lifecycle.add("deactivate_conda_environment_cmd", Async,
                  "取消 Orbiquill 私有环境的应用层激活标记（清除 `.active_env`；不关闭已打开终端）。\n\n"
                  "已打开终端内请执行 `orbiquill_deactivate` 恢复该窗口 PATH。",
                  conda::deactivate_conda_environment_cmd, "payload", "config");
    // Success here means that the task was started, not that the environment exists; callers must
    // wait for the finish event to learn the outcome.
    lifecycle.add("create_conda_environment_cmd", Async,
                  "在应用沙箱内用内置 micromamba 异步创建用户环境（立即返回 taskId）。\n\n"
                  "可用 `stop_cli_task` 取消；进度经 `cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle` 推送，"
                  "结束时推送 `conda-create-finished`。",
                  conda::create_conda_environment_cmd, "app", "payload", "registry");
    lifecycle.add("create_conda_and_env_cmd", Async,
                  "卷上无 Conda 可执行文件（`is_exe: false`）时：先安装欢迎页工具链，再创建用户环境。\n\n"
                  "安装进度：`welcome-env-progress`；创建阶段事件与 `create_conda_environment_cmd` 相同。",
                  conda::create_conda_and_env_cmd, "app", "payload", "registry");
    lifecycle.add("add_conda_packages_cmd", Async,
                  "按期望状态编辑沙箱环境中的包（立即返回 taskId）：安装缺少的包，卸载列表之外的受管包。\n\n"
                  "可用 `stop_cli_task` 取消；结束时推送 `conda-install-finished`。",
                  conda::add_conda_packages_cmd, "app", "payload", "registry");
    // A stop request takes effect only until the task holds the sandbox lock; from then on the
    // deletion runs to its end.
    lifecycle.add("delete_conda_environment_cmd", Async,
                  "仅删除应用私有目录 `envs/<name>` 下的用户环境（立即返回 taskId）。\n\n"
                  "进度经 `cli-stream-log`、`cli-task-progress`、`cli-task-lifecycle` 推送，结束时推送 "
                  "`conda-delete-finished`。",
                  conda::delete_conda_environment_cmd, "app", "payload", "registry");

    auto files = table.section(CommandSection::EnvironmentFiles);
    files.add("export_conda_environment_cmd", Async,
              "将沙箱私有环境导出为清洗后的标准 `environment.yml`（软钉、尽量跨平台）。\n\n"
              "不写 prefix 与 build 串，pip 段仅限目录白名单；依赖为 name=version，python 为 major.minor；剔除平台专属"
              "运行时包；优先使用 requested spec，否则软钉全部已装包。`outputPath` 优先，否则 `saveToDownloads: true` "
              "写入下载目录并定位；两者皆空时仅返回 YAML 文本。",
              conda::export_conda_environment_cmd, "app", "payload");
    files.add("parse_conda_environment_yml_cmd", Async,
              "解析并清洗官方 `environment.yml`（预览，不创建环境）。\n\n"
              "剥离 build 与 prefix，pip 依赖与通道限于白名单，python 规范为受支持的 major.minor。",
              conda::parse_conda_environment_yml_cmd, "payload");
    // Listed with the file commands but takes the task registry as creation does. A listener for
    // creation events also receives those of imports and must tell them apart by task.
    files.add("import_conda_environment_cmd", Async,
              "由清洗后的 `environment.yml` 异步导入并创建沙箱私有环境（立即返回 taskId）。\n\n"
              "事件与 `create_conda_environment_cmd` 相同（`cli-task-progress`、`conda-create-finished`）；"
              "清单中的环境名不符合沙箱规则时须提供 `envNameOverride`。",
              conda::import_conda_environment_cmd, "app", "payload", "registry");
}

}  // namespace orbiquill::features::environments
