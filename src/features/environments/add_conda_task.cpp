/*
 * Carries out a creation plan in the background and reports its end with a finish event.
 * CreateTask::run waits for the sandbox lock, clears stale locks, runs the command steps in order
 * and passes on to after_success or after_failure. The outcomes meet in finish, which sends the
 * event and gives up the task id and the lock. A run that exits cleanly is still checked on disk,
 * and its directory is removed when that check fails.
 */
#include "features/environments/add_conda_task.h"

#include <fmt/format.h>

#include "features/environments/pip_installer.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "sandbox/sandbox_lock.h"

namespace orbiquill::conda {
namespace {

using executor::TaskStatus;

// Meant for one run: finish gives up the registration and the lock, so the object cannot be
// started again.
class CreateTask {
public:
    CreateTask(App& app, executor::TaskRegistrationGuard registration, CreateEnvPlan plan)
        : app_(app), registration_(std::move(registration)), plan_(std::move(plan)) {}

    void run() {
        lock_ = enter_sandbox_task(app_, id(), "queuing", plan_.data_dir, registration_.stop_token());
        // An empty guard means the wait ended without the lock, which is reported as a
        // cancellation.
        if (!lock_) return finish(TaskStatus::Cancelled, std::nullopt, std::string(kCancelledMessage));
        // The plan was made before the lock was held, so the prefix may have appeared since. Past
        // this check, what stands at the prefix counts as this task's own work, and
        // rollback_partial_env depends on that when it deletes the directory.
        if (something_at(plan_.prefix)) {
            return finish(TaskStatus::Failed, std::nullopt,
                          fmt::format("该卷沙箱中已存在名为 '{}' 的环境，请更换名称", plan_.env_name));
        }
        stage(0.07, "cleanLocks");
        // Done only with the sandbox lock held, so that no other task going through this lock is
        // using micromamba in the meantime.
        if (const auto cleaned = sandbox::clean_stale_mamba_lock(plan_.data_dir); !cleaned) {
            return finish(TaskStatus::Failed, std::nullopt, cleaned.error().fmt_display());
        }
        stage(0.08, "prepareEnvDir");
        // Makes just the envs folder; the prefix itself is left for micromamba to create.
        if (const auto made = ensure_directory(plan_.prefix.parent_path()); !made) {
            return finish(TaskStatus::Failed, std::nullopt, "创建环境目录失败: " + made.error().message());
        }
        stage(0.10, "startingMicromamba");
        // Stays empty when PyTorch was not requested, and create_env_steps then adds no PyTorch
        // steps.
        std::optional<cuda::PyTorchVariant> torch;
        if (plan_.install_pytorch) {
            const auto variant = cuda::parse_pytorch_variant(plan_.pytorch_variant);
            if (!variant) return finish(TaskStatus::Failed, std::nullopt, variant.error().fmt_display());
            torch = *variant;
        }
        auto steps = create_env_steps(plan_, torch);
        // create_env_steps knows nothing of the lock, so each step gets it here, before the
        // sequence starts.
        for (auto& step : steps) step.held_lock = lock_.file_lock();
        const auto ran = executor::run_cli_sequence(app_, steps, registration_);
        ran ? after_success() : after_failure(ran.error());
    }

    // Whatever escaped: the task still ends with its finish event.
    void fail_unexpectedly(std::string reason) {
        finish(TaskStatus::Failed, std::nullopt, AppError::other("任务异常终止: " + reason).fmt_display());
    }

private:
    const std::string& id() const { return plan_.task_id; }

    void stage(double fraction, std::string_view key) { executor::emit_cli_task_progress(app_, id(), fraction, key); }

    // Exit code 0 is not taken as proof: the interpreter and conda-meta must be there before
    // success is announced. The rollback comes before finish, while the lock is still held.
    void after_success() {
        stage(0.97, "verifyingEnv");
        auto verified = verify_env_integrity(plan_.env_name, plan_.prefix);
        if (!verified) {
            rollback_partial_env(plan_.prefix, plan_.data_dir);
            const auto message = verified.error().fmt_display();
            executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Failed, std::nullopt, message);
            return finish(TaskStatus::Failed, std::nullopt, message);
        }
        stage(0.99, "writingEnvMeta");
        stage(1.0, "createEnvDone");
        executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Finished, 0);
        finish(TaskStatus::Finished, std::move(*verified), std::nullopt);
    }

    void after_failure(const AppError& error) {
        switch (executor::status_of(error)) {
            case TaskStatus::Cancelled:
                return finish(TaskStatus::Cancelled, std::nullopt, std::string(kCancelledMessage));
            case TaskStatus::Timeout: return finish(TaskStatus::Timeout, std::nullopt, "创建超时");
            default: break;
        }
        // A pip step can fail after micromamba has built a working environment. The task then
        // still ends as Failed with the error, but the event also carries the environment's name,
        // prefix and interpreter. Cancelled and timed-out tasks return above without a result.
        auto kept = verify_env_integrity(plan_.env_name, plan_.prefix);
        finish(TaskStatus::Failed, kept ? std::optional(std::move(*kept)) : std::nullopt, error.fmt_display());
    }

    // The finish event, then the id is freed, then the lock.
    void finish(TaskStatus status, const std::optional<CondaCreateResult>& result,
                const std::optional<std::string>& message) {
        emit_conda_create_finished(app_, id(), status, result, message);
        // Released by hand because destruction would go the other way: lock_ is declared last and
        // would be destroyed first, letting the next task in while this id is still registered.
        registration_.unregister();
        lock_.reset();
    }

    App& app_;
    executor::TaskRegistrationGuard registration_;
    CreateEnvPlan plan_;
    // Empty until run obtains it, so finish may also reset a lock that was never taken.
    sandbox::SandboxWriteGuard lock_;
};

}  // namespace

void run_create_env_task(App& app, executor::TaskRegistrationGuard registration, CreateEnvPlan plan) {
    // Built outside the try block so that the handler can still reach it and send the finish
    // event.
    CreateTask task(app, std::move(registration), std::move(plan));
    try {
        task.run();
    } catch (...) {
        task.fail_unexpectedly(logs::current_exception_reason());
    }
}

// The order is fixed, because the later steps run the interpreter that the first one installs. Pip
// packages plus PyTorch give four steps: create, pip install, PyTorch install, PyTorch check; a
// plan with neither gives one. The timeout applies to each step, not to their sum. Only the first
// step lists the prefix in cleanup_paths, which fits after_failure handing back an environment
// whose pip step failed.
std::vector<executor::CliCommandSpec> create_env_steps(const CreateEnvPlan& plan,
                                                       std::optional<cuda::PyTorchVariant> torch) {
    const auto timeout = env_step_timeout();
    std::vector<executor::CliCommandSpec> steps{{.task_id = plan.task_id,
                                                 .program = plan.program,
                                                 .args = plan.args,
                                                 .env = plan.env,
                                                 .timeout = timeout,
                                                 .cleanup_paths = {plan.prefix},
                                                 .parse_progress = true,
                                                 .caller_finishes = true}};
    const fs::path python = plan.prefix / "bin/python";
    auto pip_env = plan.env;
    // Kept in a variable because begin() and end() must come from the same object; two calls would
    // give two separate temporaries.
    const auto child_env = pip_child_env(plan.data_dir);
    pip_env.insert(pip_env.end(), child_env.begin(), child_env.end());
    const auto python_step = [&](std::vector<std::string> args, platform::EnvironmentPairs env, bool progress) {
        steps.push_back({.task_id = plan.task_id,
                         .program = python,
                         .args = std::move(args),
                         .env = std::move(env),
                         .timeout = timeout,
                         .parse_progress = progress,
                         .caller_finishes = true});
    };
    if (!plan.pip_packages.empty()) python_step(pip_install_args(plan.pip_packages, plan.pip_index_url), pip_env, true);
    if (torch) {
        python_step(cuda::pip_install_torch_args(*torch, plan.torch_index_base), pip_env, true);
        // Runs after the installation with the probe's own variables instead of pip's, and its
        // output is not read for progress.
        python_step(cuda::verify_torch_build(*torch), cuda::torch_probe_env(), false);
    }
    return steps;
}

// Looks only at what is on disk and does not start the interpreter. A conda-meta that cannot be
// queried counts as absent, since the error code overload does not throw.
Result<CondaCreateResult> verify_env_integrity(std::string_view env_name, const fs::path& prefix) {
    const fs::path python = prefix / "bin/python";
    if (!is_file(python)) return fail(AppError::conda("未找到 Python 可执行文件: " + display(prefix)));
    std::error_code ignored;
    if (!fs::is_directory(prefix / "conda-meta", ignored) || !is_file(python)) {
        return fail(AppError::conda("环境完整性校验失败：未找到 conda-meta 或 Python 可执行文件"));
    }
    return CondaCreateResult{std::string(env_name), display(prefix), display(python)};
}

// Returns nothing and only logs its failures, so the caller goes on to report the error that led
// here.
void rollback_partial_env(const fs::path& prefix, const fs::path& sandbox_root) {
    if (!something_at(prefix)) return;
    // Guards the recursive delete: a prefix outside the sandbox's envs is logged and left alone.
    if (!lies_in_sandbox_envs(prefix, sandbox_root)) {
        logs::error(kAddCondaLogTarget, "回滚半成品环境失败 {}: 不在沙箱 envs 目录内", display(prefix));
        return;
    }
    if (const auto removed = remove_directory_tree(prefix); !removed) {
        logs::error(kAddCondaLogTarget, "回滚半成品环境失败 {}: {}", display(prefix), removed.error().message());
        return;
    }
    logs::warn(kAddCondaLogTarget, "已回滚半成品环境目录: {}", display(prefix));
}

}  // namespace orbiquill::conda
