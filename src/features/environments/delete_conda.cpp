/*
 * Deletes one private environment in the background, after proving that the given name and
 * interpreter belong to the same sandboxed directory. The command checks the request, registers a
 * task and returns its ID; run_delete_task then calls delete_conda and turns its result into
 * events. delete_conda repeats the checks before and after taking the sandbox lock, because the
 * directory may change between the command and the lock. Only then do the deletion phases run, and
 * the markers are cleared after they succeed.
 */
#include "features/environments/delete_conda.h"

#include <fmt/format.h>

#include "commands/job.h"
#include "features/environments/activate_env.h"
#include "features/environments/delete_phases.h"
#include "features/environments/env_target.h"
#include "features/environments/env_task.h"
#include "json/codec.h"
#include "logs/log.h"
#include "sandbox/env_name.h"
#include "sandbox/sandbox_layout.h"
#include "sandbox/sandbox_lock.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using executor::TaskStatus;

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::delete_conda";

Result<std::string> trimmed_python_path(std::string_view python_path) {
    const auto trimmed = text::trim(python_path);
    if (trimmed.empty()) return fail(AppError::conda("pythonPath 不能为空，仅允许删除已确认的沙箱环境"));
    return std::string(trimmed);
}

// The whole check of a target: by the command, then by the task before the lock and under it.
Result<fs::path> checked_target(std::string_view name, const fs::path& python) {
    // The directory comes first because the interpreter is then tested against that resolved path,
    // not against the name the user typed.
    OQ_TRY_ASSIGN(auto dir, resolve_delete_target(name, python));
    OQ_TRY(check_python_in_target(python, dir));
    return dir;
}

}  // namespace

void describe(json::RecordSchema<DeleteEnvPayload>& schema) {
    using T = DeleteEnvPayload;
    schema.named("DeleteEnvPayload", kModule, "前端删除入参：环境名 + python 路径双因子，防止误删同名非沙箱环境。");
    schema.also_read_from_array();
    // The JSON keys are camelCase while the members are snake_case, so renaming a member does not
    // alter what callers send.
    schema.field("envName", &T::env_name, "用户环境名称，即 `envs` 下的目录名。");
    schema.field("pythonPath", &T::python_path, "该环境的 Python 绝对路径；必须落在即将删除的 prefix 下。");
}

void describe(json::RecordSchema<CondaDeleteResult>& schema) {
    using T = CondaDeleteResult;
    schema.named("CondaDeleteResult", kModule, "删除成功后的环境。");
    schema.field("envName", &T::env_name);
    schema.field("prefix", &T::prefix, "已删除的环境目录（规范路径）。");
}

Result<std::string> validate_delete_env_name(std::string_view name) {
    OQ_TRY_ASSIGN(auto valid, sandbox::validate_env_name(name));
    // Compared with the validated name and as a whole, so "env" is refused while "env2" passes.
    if (valid == "env" || valid == "orbiquill") return fail(AppError::conda("不能删除应用内置环境"));
    return valid;
}

// The message passed along is the one for an environment root that is a symbolic link.
Result<fs::path> resolve_delete_target(std::string_view name, const fs::path& python) {
    OQ_TRY_ASSIGN(auto dir, resolve_env_dir_of(name, python, "拒绝删除符号链接形式的环境根目录"));
    OQ_TRY(validate_delete_target(dir));
    return dir;
}

Result<> validate_delete_target(const fs::path& canonical_dir) {
    // Tested before the sandbox rules so that the welcome environment is refused with its own
    // message.
    if (is_welcome_env_path(canonical_dir)) return fail(AppError::conda("不能删除应用欢迎页内置 Python 沙箱"));
    // Both conditions must hold: the path has the form of a private environment, and it lies in a
    // sandbox that is present.
    if (!sandbox::is_private_env_path(canonical_dir) || !lies_in_present_sandbox(canonical_dir)) {
        return fail(AppError::conda("越界操作：目标不在 Orbiquill 可管理 envs 沙箱内"));
    }
    std::error_code error;
    // symlink_status does not follow links, so a link to a directory shows up as a link and is
    // refused below; status would report the directory behind it.
    const auto own = fs::symlink_status(canonical_dir, error);
    if (error) return fail(AppError::io(fmt::format("读取环境元数据失败: {}", error.message())));
    if (own.type() != fs::file_type::directory) {
        return fail(AppError::conda(fmt::format("目标不是普通环境目录: {}", display(canonical_dir))));
    }
    return {};
}

// A relative path is refused first, since its meaning would depend on the process's working
// directory. The two refusals in the switch differ: one interpreter lies outside the environment,
// the other is inside it but not in its directory for executables.
Result<> check_python_in_target(const fs::path& python, const fs::path& canonical_dir) {
    if (!python.is_absolute()) return fail(AppError::conda("pythonPath 必须是绝对路径"));
    switch (interpreter_place(python, canonical_dir)) {
        case InterpreterPlace::Outside:
            return fail(AppError::conda("pythonPath 不属于该私有环境，已拒绝删除（防止误删同名系统环境）"));
        case InterpreterPlace::Elsewhere: return fail(AppError::conda("pythonPath 不在环境 bin/Scripts 目录内"));
        case InterpreterPlace::InBin: break;
    }
    return {};
}

// Progress values rise with the order of the steps, so a new step needs a value between its
// neighbours: the target is checked up to 0.079, the wait starts at 0.10, and the second check
// ends at 0.179.
Result<CondaDeleteResult> delete_conda(DeleteProgressReporter& reporter, std::string_view env_name,
                                       std::string_view python_path, std::stop_token stop) {
    report_delete_progress(reporter, 0.03, "verifyingDeleteTarget");
    emit_delete_log_line(reporter, "开始删除私有 Conda 环境");
    OQ_TRY_ASSIGN(const auto name, validate_delete_env_name(env_name));
    OQ_TRY(trimmed_python_path(python_path));
    const fs::path python(python_path);
    report_band_step(reporter, "resolveEnvPath", 0.04, 0.079);
    OQ_TRY_ASSIGN(auto dir, checked_target(name, python));
    emit_delete_log_line(reporter, fmt::format("目标 prefix: {}", display(dir)));

    report_delete_progress(reporter, 0.10, "waitLock");
    // The lock belongs to the sandbox, two levels above the environment: for /data/box/envs/ml it
    // is taken on /data/box. It is held until this function returns, so the phases and the
    // clearing of markers are covered.
    const auto lock = sandbox::lock_sandbox(dir.parent_path().parent_path(), std::move(stop));
    // No lock means that the wait was stopped. The token was moved into that call and is not
    // consulted afterwards.
    if (!lock) return fail(AppError::task_cancelled(reporter.task_id()));
    report_delete_progress(reporter, 0.14, "lockAcquired");
    report_band_step(reporter, "recheckPath", 0.14, 0.179);
    // What changed while the task waited is seen here; the phases rely on this check.
    OQ_TRY_ASSIGN(dir, checked_target(name, python));
    // A failing phase returns here, so the markers stay as they were and "deleteDone" is not
    // reported.
    OQ_TRY(run_delete_phases(dir, reporter));
    clear_markers_of_deleted_env(dir, name);
    report_delete_progress(reporter, 1.0, "deleteDone");
    emit_delete_log_line(reporter, fmt::format("私有环境已删除: {}", name));
    return CondaDeleteResult{name, display(dir)};
}

// The result is given only on success and the message only otherwise. A failure to emit is
// ignored, as the deletion's outcome is already settled.
void emit_conda_delete_finished(App& app, std::string_view task_id, TaskStatus status,
                                const std::optional<CondaDeleteResult>& result,
                                const std::optional<std::string>& message) {
    std::ignore = app.emit(kDeleteFinishedEvent, {{"taskId", task_id},
                                                  {"status", executor::status_name(status)},
                                                  {"result", json::encode(result)},
                                                  {"message", json::encode(message)}});
}

// Whichever way the body ends, the lifecycle event goes out before the finish event, and the task
// is unregistered after both, so its ID is still registered when listeners hear of the end.
void run_delete_task(App& app, executor::TaskRegistrationGuard registration, std::string env_name,
                     std::string python_path) {
    const std::string task_id = registration.task_id();
    executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Started, std::nullopt, "删除环境 " + env_name);
    // The lock is released when the body returns, before the events below.
    auto deleted = run_job("删除任务异常终止", [&] {
        // Lives only inside the job; the events after it are sent through the app directly.
        DeleteProgressReporter reporter(&app, task_id);
        return delete_conda(reporter, env_name, python_path, registration.stop_token());
    });
    if (deleted) {
        executor::emit_cli_task_progress(app, task_id, 1.0, "deleteDone");
        executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Finished, 0);
        emit_conda_delete_finished(app, task_id, TaskStatus::Finished, *deleted, std::nullopt);
    } else if (executor::status_of(deleted.error()) == TaskStatus::Cancelled) {
        // Cancellation is reported with a fixed text, whereas a failure carries the error's own.
        const std::string message(kCancelledMessage);
        executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Cancelled, std::nullopt, message);
        emit_conda_delete_finished(app, task_id, TaskStatus::Cancelled, std::nullopt, message);
    } else {
        const auto message = deleted.error().fmt_display();
        executor::emit_cli_task_lifecycle(app, task_id, TaskStatus::Failed, std::nullopt, message);
        emit_conda_delete_finished(app, task_id, TaskStatus::Failed, std::nullopt, message);
    }
    registration.unregister();
}

// A request that fails a check is answered directly with the error: no task has been registered
// and no event is sent. The directory found here is only logged; the task resolves it again from
// the name and interpreter.
Result<executor::StartCliTaskResponse> delete_conda_environment_cmd(App& app, const DeleteEnvPayload& payload,
                                                                    executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(auto name, validate_delete_env_name(payload.env_name));
    OQ_TRY_ASSIGN(auto python, trimmed_python_path(payload.python_path));
    OQ_TRY_ASSIGN(const auto dir, checked_target(name, python));
    logs::info(kDeleteLogTarget, "开始删除私有环境 name={} prefix={} python={}", name, display(dir), python);
    OQ_TRY_ASSIGN(auto registration, registry.register_task("delete-conda-env-" + name));
    // Taken before the registration is moved into the lambda, since the response still needs it.
    auto task_id = registration.task_id();
    // The task owns its registration and strings, and the lambda is mutable so that they can be
    // moved on. The app is held by reference and must outlive the task.
    app.runtime().spawn(
        [&app, registration = std::move(registration), name = std::move(name), python = std::move(python)]() mutable {
            run_delete_task(app, std::move(registration), std::move(name), std::move(python));
        });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::conda
