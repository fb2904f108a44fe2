#include "executor/manager.h"

#include "executor/log.h"
#include "logs/redact.h"

namespace orbiquill::executor {

TaskRegistrationGuard::TaskRegistrationGuard(TaskRegistrationGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      task_id_(std::move(other.task_id_)),
      cancellation_(std::move(other.cancellation_)) {}

void TaskRegistrationGuard::unregister() {
    if (auto* registry = std::exchange(registry_, nullptr)) registry->unregister(task_id_, cancellation_);
}

CliTaskRegistry::CliTaskRegistry(std::stop_token application_exit)
    : application_exit_(std::move(application_exit)), on_exit_(application_exit_, [this] { cancel_all(); }) {}

Result<TaskRegistrationGuard> CliTaskRegistry::register_task(const std::string& task_id) {
    return add_task(task_id, false);
}

Result<TaskRegistrationGuard> CliTaskRegistry::add_task(const std::string& task_id, bool uncancellable) {
    std::stop_source cancellation;
    {
        const std::lock_guard lock(mutex_);
        if (!tasks_.emplace(task_id, cancellation).second)
            return fail(AppError::task_already_running(logs::echo_input(task_id)));
        if (uncancellable) uncancellable_.insert(task_id);
    }
    if (application_exit_.stop_requested()) cancellation.request_stop();
    return TaskRegistrationGuard(*this, task_id, std::move(cancellation));
}

Result<TaskRegistrationGuard> CliTaskRegistry::register_uncancellable_task(const std::string& task_id) {
    return add_task(task_id, true);
}

Result<> CliTaskRegistry::cancel(const std::string& task_id) {
    std::unique_lock lock(mutex_);
    if (uncancellable_.contains(task_id)) {
        auto signal = tasks_.at(task_id);
        lock.unlock();
        signal.request_stop();
        logs::info(kLogTarget, "已向任务 [{}] 发送终止信号", task_id);
        return {};
    }
    const auto entry = tasks_.extract(task_id);
    lock.unlock();
    if (!entry) return fail(AppError::task_not_found(logs::echo_input(task_id)));

    entry.mapped().request_stop();
    logs::info(kLogTarget, "已向任务 [{}] 发送终止信号", task_id);
    return {};
}

bool CliTaskRegistry::is_registered(const std::string& task_id) const {
    const std::lock_guard lock(mutex_);
    return tasks_.contains(task_id);
}

void CliTaskRegistry::unregister(const std::string& task_id, const std::stop_source& cancellation) {
    const std::lock_guard lock(mutex_);
    const auto entry = tasks_.find(task_id);
    if (entry != tasks_.end() && entry->second == cancellation) {
        tasks_.erase(entry);
        uncancellable_.erase(task_id);
    }
}

void CliTaskRegistry::cancel_all() {
    std::unique_lock lock(mutex_);
    auto tasks = tasks_;
    lock.unlock();
    for (auto& [task_id, cancellation] : tasks) cancellation.request_stop();
}

}  // namespace orbiquill::executor
