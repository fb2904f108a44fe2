#include "features/projects/ee_registration_poll.h"

#include "features/projects/project_status.h"
#include "json/codec.h"
#include "logs/log.h"
#include "runtime/clock.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::add_projects";

}  // namespace

void describe(json::RecordSchema<GeeRegistrationUpdatedPayload>& schema) {
    using T = GeeRegistrationUpdatedPayload;
    schema.named("GeeRegistrationUpdatedPayload", kModule, "`gee-project-registration-updated` 事件负载。");
    schema.field("taskId", &T::task_id);
    schema.field("projectId", &T::project_id);
    schema.field("isRegistered", &T::is_registered);
    schema.field("registrationState", &T::registration_state);
}

std::stop_source register_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id) {
    std::stop_source fresh;
    const std::lock_guard lock(registry.mutex);
    auto replaced = std::exchange(registry.polls[project_id], fresh);
    if (replaced.stop_possible()) replaced.request_stop();
    return fresh;
}

bool cancel_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id) {
    const std::lock_guard lock(registry.mutex);
    const auto entry = registry.polls.find(project_id);
    if (entry == registry.polls.end()) return false;
    entry->second.request_stop();
    return true;
}

std::size_t cancel_all_ee_registration_polls(EeRegistrationPollRegistry& registry) {
    const std::lock_guard lock(registry.mutex);
    for (auto& [project_id, poll] : registry.polls) poll.request_stop();
    return registry.polls.size();
}

void remove_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id,
                                 const std::stop_source& own) {
    const std::lock_guard lock(registry.mutex);
    const auto entry = registry.polls.find(project_id);
    if (entry != registry.polls.end() && entry->second == own) registry.polls.erase(entry);
}

std::size_t ee_registration_poll_count(EeRegistrationPollRegistry& registry) {
    const std::lock_guard lock(registry.mutex);
    return registry.polls.size();
}

void poll_ee_registration(App& app, const std::string& project_id, const std::string& task_id, std::stop_source own) {
    auto* registry = app.try_state<EeRegistrationPollRegistry>();
    // Leaving the application stops the poll as a cancellation does.
    const std::stop_callback on_exit(app.runtime().stop_token(), [own]() mutable { own.request_stop(); });
    const auto stop = own.get_token();
    const auto start = current_clock().steady_now();
    const auto cancelled = [&] {
        if (!stop.stop_requested()) return false;
        logs::info(kAddProjectsLogTarget, "EE 注册后台轮询已取消 project_id={} task_id={}", project_id, task_id);
        return true;
    };
    while (true) {
        if (cancelled()) break;
        if (current_clock().steady_now() - start > kRegistrationPollLimit) {
            logs::info(kAddProjectsLogTarget, "EE 注册后台轮询超时 project_id={} task_id={}", project_id, task_id);
            break;
        }
        current_clock().sleep_for(kRegistrationPollPause, stop);
        if (cancelled()) break;
        Result<CheckGeeRegistrationResult> checked = fail(AppError::other(""));
        try {
            checked = check_gee_project_registration(project_id);
        } catch (...) {
        }
        if (cancelled()) break;
        if (checked && checked->is_registered) {
            std::unique_lock<std::recursive_mutex> announcing;
            if (registry) announcing = std::unique_lock(registry->mutex);
            if (cancelled()) break;
            logs::info(kAddProjectsLogTarget, "EE 注册后台轮询检测到 REGISTERED project_id={}", project_id);
            std::ignore = app.emit(
                kRegistrationUpdatedEvent,
                json::encode(GeeRegistrationUpdatedPayload{task_id, project_id, true, checked->registration_state}));
            break;
        }
    }
    if (registry) remove_ee_registration_poll(*registry, project_id, own);
}

void start_ee_registration_poll(App& app, const std::string& task_id, const std::string& project_id,
                                std::stop_source own) {
    app.runtime().spawn([&app, task_id, project_id, own = std::move(own)]() mutable {
        poll_ee_registration(app, project_id, task_id, std::move(own));
    });
}

}  // namespace orbiquill::gee
