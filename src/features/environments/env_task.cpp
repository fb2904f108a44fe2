/*
 * Supplies the steps that environment tasks have in common, from taking the sandbox lock to
 * telling the front end how the task ended. A task enters through enter_sandbox_task, keeps the
 * returned guard while it works, tests paths with the helpers at the end, and reports its result
 * through one of the two finish functions. Both of those go through one template, so the events
 * have the same four keys.
 */
#include "features/environments/env_task.h"

#include <algorithm>

#include "json/codec.h"
#include "overrides.h"
#include "sandbox/sandbox_lock.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::env_task";

// Result is the record type of the event here, not the error-carrying Result of the other sources.
template <class Result>
void emit_finished(App& app, std::string_view event, std::string_view task_id, executor::TaskStatus status,
                   const std::optional<Result>& result, const std::optional<std::string>& message) {
    std::ignore = app.emit(event, {{"taskId", task_id},
                                   {"status", executor::status_name(status)},
                                   {"result", json::encode(result)},
                                   {"message", json::encode(message)}});
}

}  // namespace

void describe(json::RecordSchema<CondaCreateResult>& schema) {
    using T = CondaCreateResult;
    schema.named("CondaCreateResult", kModule, "创建成功后的环境。");
    schema.field("envName", &T::env_name);
    schema.field("prefix", &T::prefix, "环境目录。");
    schema.field("pythonPath", &T::python_path, "环境内的 Python 解释器。");
}

void describe(json::RecordSchema<CondaInstallResult>& schema) {
    using T = CondaInstallResult;
    schema.named("CondaInstallResult", kModule, "包编辑成功后的结果。");
    schema.field("envName", &T::env_name);
    schema.field("prefix", &T::prefix, "环境目录。");
    schema.field("packages", &T::packages, "本次安装的包。");
    schema.field("removed", &T::removed, "本次卸载的包。");
}

void emit_conda_create_finished(App& app, std::string_view task_id, executor::TaskStatus status,
                                const std::optional<CondaCreateResult>& result,
                                const std::optional<std::string>& message) {
    emit_finished(app, kCreateFinishedEvent, task_id, status, result, message);
}

void emit_conda_install_finished(App& app, std::string_view task_id, executor::TaskStatus status,
                                 const std::optional<CondaInstallResult>& result,
                                 const std::optional<std::string>& message) {
    emit_finished(app, kInstallFinishedEvent, task_id, status, result, message);
}

// The caller must test the returned guard before changing anything, since a stop request gives
// back one that is not held.
sandbox::SandboxWriteGuard enter_sandbox_task(App& app, std::string_view task_id, std::string_view queuing_stage,
                                              const fs::path& sandbox_root, std::stop_token stop) {
    executor::emit_cli_task_progress(app, task_id, 0.02, queuing_stage);
    executor::emit_cli_task_progress(app, task_id, 0.04, "waitLock");
    // The wait is announced before this call because it may block until another holder lets go.
    auto guard = sandbox::lock_sandbox(sandbox_root, std::move(stop));
    if (guard) executor::emit_cli_task_progress(app, task_id, 0.06, "lockAcquired");
    return guard;
}

std::chrono::seconds env_step_timeout() {
    return overrides::kDefaultStepTimeout.resolve();
}

bool something_at(const fs::path& path) {
    std::error_code error;
    // The link itself is examined, so a link whose target is gone still counts as something.
    const auto type = fs::symlink_status(path, error).type();
    return !error && type != fs::file_type::not_found && type != fs::file_type::none;
}

fs::path canonical_or_weak(const fs::path& path) {
    std::error_code error;
    // Made absolute first, because weakly_canonical can leave a relative path relative when its
    // first component does not exist.
    auto canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path : canonical;
}

bool lies_in_sandbox_envs(const fs::path& prefix, const fs::path& sandbox_root) {
    // The prefix is resolved as a whole: a link `envs/demo` to `/data/demo` becomes `/data/demo`,
    // whose parent is not `envs`, and the answer is false.
    const fs::path resolved = canonical_or_weak(prefix);
    const fs::path envs = canonical_or_weak(sandbox_root / "envs");
    // Without a real last name, the parent comparison would not be about an environment's own
    // folder.
    if (!resolved.has_filename() || resolved.filename() == "." || resolved.filename() == "..") return false;
    return std::ranges::equal(resolved.parent_path(), envs);
}

}  // namespace orbiquill::conda
