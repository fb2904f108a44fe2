// The package-edit task: the steps of an EditPackagesPlan under SANDBOX_WRITE_LOCK, then the check of the result.
#include <fmt/format.h>

#include <algorithm>

#include "features/environments/edit_packages.h"
#include "features/environments/pip_installer.h"
#include "features/environments/remove_pytorch.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "logs/crash.h"
#include "sandbox/sandbox_lock.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using cuda::PackageEditStepKind;
using executor::TaskStatus;

// Carries one edit from the wait for the lock to its final event. run takes the lock and checks
// the target, run_steps executes and verifies, and both end in finish, which sends the outcome and
// gives up the registration and the lock. The object owns all three resources, so an exception
// that leaves run can still be reported through fail_unexpectedly.
class EditTask {
public:
    EditTask(App& app, executor::TaskRegistrationGuard registration, EditPackagesPlan plan)
        : app_(app), registration_(std::move(registration)), plan_(std::move(plan)) {}

    void run() {
        lock_ = enter_sandbox_task(app_, id(), "queuing", plan_.sandbox_root, registration_.stop_token());
        if (!lock_) return run_steps();  // stopped while waiting: the engine reports it without starting anything
        stage(0.07, "cleanLocks");
        if (const auto cleaned = sandbox::clean_stale_mamba_lock(plan_.sandbox_root); !cleaned) {
            return finish(TaskStatus::Failed, std::nullopt, cleaned.error().fmt_display());
        }
        // Checked a second time because the plan was made before the wait: another task may have
        // deleted or replaced the environment while it held the lock.
        if (const auto target = validate_edit_target(plan_.prefix, plan_.env_name, plan_.sandbox_root); !target) {
            return finish(TaskStatus::Failed, std::nullopt, target.error().fmt_display());
        }
        // The key carries its values after bars: for environment `geo` with two installs and one
        // removal it reads "editingPackages|geo|2|1".
        stage(0.10,
              fmt::format("editingPackages|{}|{}|{}", plan_.env_name, plan_.packages.size(), plan_.removed.size()));
        run_steps();
    }

    void fail_unexpectedly(std::string reason) {
        finish(TaskStatus::Failed, std::nullopt, AppError::other("任务异常终止: " + reason).fmt_display());
    }

private:
    const std::string& id() const { return plan_.task_id; }

    void stage(double fraction, std::string_view key) { executor::emit_cli_task_progress(app_, id(), fraction, key); }

    // Also reached without the lock when the task was stopped while waiting; the sequence then
    // comes back as cancelled and the verification is not reached.
    void run_steps() {
        std::vector<executor::CliCommandSpec> steps;
        for (const auto& step : plan_.steps) {
            steps.push_back(edit_step_to_command(step, plan_));
            steps.back().held_lock = lock_.file_lock();
        }
        const auto ran = executor::run_cli_sequence(app_, steps, registration_);
        if (!ran) {
            switch (executor::status_of(ran.error())) {
                case TaskStatus::Cancelled:
                    return finish(TaskStatus::Cancelled, std::nullopt, std::string(kCancelledMessage));
                case TaskStatus::Timeout: return finish(TaskStatus::Timeout, std::nullopt, "编辑超时");
                default: return finish(TaskStatus::Failed, std::nullopt, ran.error().fmt_display());
            }
        }
        stage(0.97, "verifyingEdit");
        auto verified = verify_env_after_edit(plan_);
        if (!verified) {
            const auto message = verified.error().fmt_display();
            // The commands themselves succeeded, so the failure found by the verification has to
            // be sent as a lifecycle event from here. The branch above for a failed sequence sends
            // none of its own.
            executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Failed, std::nullopt, message);
            return finish(TaskStatus::Failed, std::nullopt, message);
        }
        stage(1.0, "editPackagesDone");
        executor::emit_cli_task_lifecycle(app_, id(), TaskStatus::Finished, 0);
        finish(TaskStatus::Finished, std::move(*verified), std::nullopt);
    }

    // The order matters: the event goes out while the lock is still held, and the id leaves the
    // registry before the lock is released. A task waiting for the lock therefore starts after
    // this outcome has been announced.
    void finish(TaskStatus status, const std::optional<CondaInstallResult>& result,
                const std::optional<std::string>& message) {
        emit_conda_install_finished(app_, id(), status, result, message);
        registration_.unregister();
        lock_.reset();
    }

    App& app_;
    executor::TaskRegistrationGuard registration_;
    EditPackagesPlan plan_;
    // Empty until run obtains it, and still empty if the task was stopped during the wait.
    sandbox::SandboxWriteGuard lock_;
};

// Gives the names whose state equals `installed`: with false those that are absent, with true
// those still present. Each name is listed once, which matters because the caller joins two
// overlapping lists.
std::vector<std::string> missing(const fs::path& prefix, const std::vector<std::string>& names, bool installed) {
    std::vector<std::string> found;
    for (const auto& name : names) {
        if (is_package_installed(prefix, name) == installed && std::ranges::find(found, name) == found.end()) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace

void run_edit_packages_task(App& app, executor::TaskRegistrationGuard registration, EditPackagesPlan plan) {
    // Built outside the try block so that the handler can still use it to send the final event and
    // release the lock.
    EditTask task(app, std::move(registration), std::move(plan));
    try {
        task.run();
    } catch (...) {
        task.fail_unexpectedly(logs::current_exception_reason());
    }
}

executor::CliCommandSpec edit_step_to_command(const cuda::PackageEditStep& step, const EditPackagesPlan& plan) {
    // The step's own variables are appended after the plan's, so pip steps receive
    // MAMBA_ROOT_PREFIX as well.
    auto env = plan.env;
    env.insert(env.end(), step.env.begin(), step.env.end());
    return {.task_id = plan.task_id,
            .program = step.program.value_or(plan.micromamba),
            .args = step.args,
            .env = std::move(env),
            .timeout = env_step_timeout(),
            .parse_progress = step.kind != PackageEditStepKind::VerifyTorch,
            .caller_finishes = true};
}

bool is_package_installed(const fs::path& prefix, std::string_view name) {
    std::vector<std::string> candidates;
    // pip knows PyTorch as `torch`, so the metadata is searched under both names. The second test
    // catches spellings that only become "pytorch" once normalized.
    if (text::equals_ignore_ascii_case(name, "pytorch") ||
        (is_pypi_only_package(name) && normalize_package_name(name) == "pytorch")) {
        candidates = {"torch", "pytorch"};
    } else if (is_pypi_only_package(name)) {
        candidates = {std::string(name)};
    }
    // Names that are not pip-only have no candidates and go straight to the conda records. The
    // others fall back to them when no pip metadata is found.
    if (!candidates.empty() && find_pip_package_version(prefix, candidates)) return true;
    return cuda::has_conda_record(prefix / "conda-meta", name);
}

Result<CondaInstallResult> verify_env_after_edit(const EditPackagesPlan& plan) {
    std::error_code ignored;
    if (!fs::is_directory(plan.prefix / "conda-meta", ignored)) {
        return fail(AppError::conda("编辑后完整性校验失败：conda-meta 目录缺失"));
    }
    // What the edit installed, then what was asked for and already there: a removal may have taken it along.
    auto wanted = plan.packages;
    wanted.insert(wanted.end(), plan.requested.begin(), plan.requested.end());
    if (const auto absent = missing(plan.prefix, wanted, false); !absent.empty()) {
        return fail(AppError::conda(fmt::format("安装后未找到包: {}", fmt::join(absent, ", "))));
    }
    if (const auto left = missing(plan.prefix, plan.removed, true); !left.empty()) {
        return fail(AppError::conda(fmt::format("卸载后仍存在包: {}", fmt::join(left, ", "))));
    }
    // Applies only if the edit did not install pytorch and the environment does not have it, as
    // after its removal. Conda records of PyTorch that are still there then fail the edit,
    // although `pytorch` itself is gone.
    if (std::ranges::find(plan.packages, "pytorch") == plan.packages.end() &&
        !is_package_installed(plan.prefix, "pytorch")) {
        OQ_TRY(cuda::ensure_no_pytorch_conda_records(plan.prefix));
    }
    return CondaInstallResult{plan.env_name, display(plan.prefix), plan.packages, plan.removed};
}

}  // namespace orbiquill::conda
