// The table of running background tasks.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "error/app_error.h"

namespace orbiquill::executor {

class CliTaskRegistry;

// One task's entry in the registry. The command that registers the task moves this into it; the entry goes when the
// guard does, at the latest. It is the only way to unregister, so a task can never remove the entry of a newer task
// with the same id.
class TaskRegistrationGuard {
public:
    TaskRegistrationGuard(TaskRegistrationGuard&& other) noexcept;
    ~TaskRegistrationGuard() { unregister(); }

    const std::string& task_id() const { return task_id_; }

    // Signalled when the task is cancelled, or the application exits, while it is registered.
    std::stop_token stop_token() const { return cancellation_.get_token(); }

    // Frees the id ahead of the guard's end.
    void unregister();

private:
    friend CliTaskRegistry;

    TaskRegistrationGuard(CliTaskRegistry& registry, std::string task_id, std::stop_source cancellation)
        : registry_(&registry), task_id_(std::move(task_id)), cancellation_(std::move(cancellation)) {}

    CliTaskRegistry* registry_;  // null once disarmed
    std::string task_id_;
    std::stop_source cancellation_;
};

// Safe from any thread. Must outlive its guards.
class CliTaskRegistry {
public:
    // `application_exit` cancels every task, also those registered after it.
    explicit CliTaskRegistry(std::stop_token application_exit = {});

    // Fails with TaskAlreadyRunning when the id is taken.
    [[nodiscard]] Result<TaskRegistrationGuard> register_task(const std::string& task_id);
    // For a task that runs to its end whatever it is told: a cancellation only signals it, and its id stays taken
    // until the guard goes.
    [[nodiscard]] Result<TaskRegistrationGuard> register_uncancellable_task(const std::string& task_id);

    // Signals the task and frees its id at once, while the task may still be winding down. Fails with TaskNotFound.
    [[nodiscard]] Result<> cancel(const std::string& task_id);

    bool is_registered(const std::string& task_id) const;

private:
    friend TaskRegistrationGuard;
    Result<TaskRegistrationGuard> add_task(const std::string& task_id, bool uncancellable);

    void unregister(const std::string& task_id, const std::stop_source& cancellation);
    void cancel_all();

    mutable std::mutex mutex_;
    std::map<std::string, std::stop_source> tasks_;
    std::set<std::string> uncancellable_;
    std::stop_token application_exit_;
    std::stop_callback<std::function<void()>> on_exit_;
};

}  // namespace orbiquill::executor
