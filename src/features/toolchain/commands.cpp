/*
 * Connects the toolchain's check, installation and task control to the command table. The check
 * runs the CLI's self-test and packs the outcome into a result. The installation binds the app to
 * a progress emitter and passes it to the installer, and the command around it turns exceptions
 * into errors.
 */
#include "features/toolchain/commands.h"

#include "commands/registry.h"
#include "executor/commands.h"
#include "features/toolchain/cli_task.h"
#include "features/toolchain/log.h"
#include "features/toolchain/tools.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "sandbox/locations.h"

namespace orbiquill::welcome {
namespace {

// A failed emit is logged and dropped, so an installation goes on even when the interface misses a
// step.
void emit_welcome_env_progress(App& app, double fraction, std::string_view message, bool is_env_exists) {
    const auto emitted = app.emit("welcome-env-progress",
                                  {{"progress", fraction}, {"message", message}, {"isEnvExists", is_env_exists}});
    if (!emitted) logs::warn(kLogTarget, "推送进度失败: {}", emitted.error());
}

}  // namespace

Result<WelcomeEnvInitResult> check_welcome_environment(App& app) {
    const auto root = sandbox::resolve_data_root();
    // Only success or failure is kept here: a missing file, a timeout and a stop all come out as
    // not ready, and the reason is lost.
    const bool ready = verify_gcloud_cli(root, app.runtime().stop_token()).has_value();
    return WelcomeEnvInitResult{.is_env_exists = ready,
                                .already_installed = ready,
                                .progress = ready ? 1.0 : 0.0,
                                .message = ready ? "本地研究环境已就绪" : "尚未安装本地研究环境",
                                .data_dir = display(root)};
}

// The try block spans the whole body. Ordinary failures arrive as a Result and pass through
// unchanged.
Result<WelcomeEnvInitResult> ensure_welcome_environment_cmd(App& app) try {
    return ensure_welcome_environment_blocking(app);
} catch (...) {
    return fail(AppError::other("环境安装任务异常终止: " + logs::current_exception_reason()));
}

Result<WelcomeEnvInitResult> ensure_welcome_environment_blocking(App& app) {
    // std::ref is needed because bind_front would otherwise store a copy of the App. The callback
    // is a temporary that lives until this call returns, which suffices because the installer
    // keeps only a reference to it.
    return init_welcome_environment(std::bind_front(emit_welcome_env_progress, std::ref(app)),
                                    app.runtime().stop_token());
}

}  // namespace orbiquill::welcome

namespace orbiquill::features::toolchain {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    // The names after each function stand in the order of its parameters, so a change to one list
    // has to be made in the other.
    auto tools = table.section(CommandSection::Tools);
    tools.add("start_cli_task", Async,
              "Starts a registered tool as a background task and answers at once. The task reports through "
              "`cli-stream-log`, `cli-task-progress` and `cli-task-lifecycle` (started, finished, cancelled, timeout, "
              "failed).\n\nA `timeoutSecs` of null means the default limit, 0 no limit.",
              welcome::start_cli_task, "app", "taskId", "tool", "args", "cwd", "timeoutSecs", "config", "registry");
    tools.add("stop_cli_task", Async, "中途强制中止指定的活跃任务。", executor::stop_cli_task, "taskId", "registry");
    tools.add("check_welcome_environment", Async, "仅检测本地环境是否已就绪（不触发安装）。",
              welcome::check_welcome_environment, "app");
    tools.add("ensure_welcome_environment_cmd", Async,
              "检测并在需要时安装欢迎页研究环境；进度经 `welcome-env-progress` 推送。",
              welcome::ensure_welcome_environment_cmd, "app");
}

}  // namespace orbiquill::features::toolchain
