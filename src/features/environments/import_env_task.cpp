// The import task: the lock, micromamba's creation from the written manifest through the task engine, the check, the
// pip part, and the finish events.
#include <fmt/format.h>

#include "executor/engine.h"
#include "features/environments/add_conda_task.h"
#include "features/environments/env_task.h"
#include "features/environments/import_env_task.h"
#include "features/environments/pip_installer.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "sandbox/sandbox_lock.h"

namespace orbiquill::conda {
namespace {

using executor::TaskStatus;

class ImportTask {
public:
    ImportTask(App& app, executor::TaskRegistrationGuard registration, ImportEnvPlan plan)
        : app_(app), registration_(std::move(registration)), plan_(std::move(plan)) {}

    void run() {
        lock_ = enter_sandbox_task(app_, id(), "queuingImport", plan_.sandbox_root, registration_.stop_token());
        if (!lock_) {
            // Stopped while it waited: nothing has been touched but the manifest.
            remove_manifest();
            const std::string message(kCancelledMessage);
            executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Cancelled, std::nullopt, message);
            return finish_early(TaskStatus::Cancelled, message);
        }
        // Another task may have made the environment while this one waited; what it made is left alone.
        if (something_at(plan_.prefix)) {
            remove_manifest();
            return finish_early(TaskStatus::Failed,
                                fmt::format("该卷沙箱中已存在名为 '{}' 的环境，请更换名称", plan_.env_name));
        }
        stage(0.07, "cleanLocks");
        if (const auto cleaned = sandbox::clean_stale_mamba_lock(plan_.sandbox_root); !cleaned) {
            return finish_early(TaskStatus::Failed, cleaned.error().fmt_display());
        }
        stage(0.10, "solvingFromSpec");
        const executor::CliCommandSpec step{.task_id = id(),
                                            .program = plan_.micromamba,
                                            .args = plan_.args,
                                            .env = plan_.env,
                                            .timeout = env_step_timeout(),
                                            .cleanup_paths = {plan_.prefix},
                                            .parse_progress = true,
                                            .caller_finishes = true,
                                            .held_lock = lock_.file_lock()};
        const auto ran = executor::run_cli_task(app_, step, registration_);
        // The engine has freed the id: from here on the task cannot be stopped, and another import of the name may
        // start once the prefix is gone; it writes a manifest of its own, which this task never removes.
        if (!ran) {
            remove_manifest();
            return after_failure(ran.error());
        }
        after_success();
    }

    // Whatever escaped: the task still ends with its finish event.
    void fail_unexpectedly(const std::string& reason) {
        const auto message = AppError::other("任务异常终止: " + reason).fmt_display();
        emit_conda_create_finished(app_, id(), TaskStatus::Failed, std::nullopt, message);
        registration_.unregister();
        lock_.reset();
    }

private:
    const std::string& id() const { return plan_.task_id; }

    void stage(double fraction, std::string_view key) { executor::emit_cli_task_progress(app_, id(), fraction, key); }

    void remove_manifest() {
        std::error_code ignored;
        fs::remove(plan_.manifest_path, ignored);
    }

    // Before the engine has run: the task frees its id itself.
    void finish_early(TaskStatus status, const std::string& message) {
        emit_conda_create_finished(app_, id(), status, std::nullopt, message);
        registration_.unregister();
        lock_.reset();
    }

    void after_failure(const AppError& error) {
        switch (executor::status_of(error)) {
            case TaskStatus::Cancelled:
                return emit_conda_create_finished(app_, id(), TaskStatus::Cancelled, std::nullopt,
                                                  std::string(kCancelledMessage));
            case TaskStatus::Timeout:
                return emit_conda_create_finished(app_, id(), TaskStatus::Timeout, std::nullopt, "导入超时");
            default:
                return emit_conda_create_finished(app_, id(), TaskStatus::Failed, std::nullopt, error.fmt_display());
        }
    }

    void after_success() {
        stage(0.97, "verifyingEnv");
        auto verified = verify_env_integrity(plan_.env_name, plan_.prefix);
        if (!verified) {
            remove_manifest();
            rollback_partial_env(plan_.prefix, plan_.sandbox_root);
            return fail_with(verified.error().fmt_display(), std::nullopt);
        }
        if (!plan_.pip_specs.empty()) {
            stage(0.98, "installingPip");
            // pip holds the lock and cannot be stopped, so it gets the step limit; the environment stays either way.
            const auto installed = install_pip_packages(plan_.prefix, plan_.sandbox_root, plan_.pip_specs,
                                                        env_step_timeout(), lock_.file_lock());
            if (!installed) {
                const auto message = installed.error().fmt_display();
                logs::error(kImportEnvLogTarget, "导入后 pip 安装失败（环境已保留）: {}", message);
                return fail_with(message, std::move(*verified));
            }
        }
        remove_manifest();
        stage(1.0, "importEnvDone");
        executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Finished, 0);
        emit_conda_create_finished(app_, id(), TaskStatus::Finished, std::move(*verified), std::nullopt);
    }

    void fail_with(const std::string& message, const std::optional<CondaCreateResult>& result) {
        executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Failed, std::nullopt, message);
        emit_conda_create_finished(app_, id(), TaskStatus::Failed, result, message);
    }

    App& app_;
    executor::TaskRegistrationGuard registration_;
    ImportEnvPlan plan_;
    sandbox::SandboxWriteGuard lock_;
};

}  // namespace

void run_import_env_task(App& app, executor::TaskRegistrationGuard registration, ImportEnvPlan plan) {
    ImportTask task(app, std::move(registration), std::move(plan));
    try {
        task.run();
    } catch (...) {
        task.fail_unexpectedly(logs::current_exception_reason());
    }
}

}  // namespace orbiquill::conda
