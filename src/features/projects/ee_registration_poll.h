// The background polls that wait for a new project's Earth Engine registration, one per project, each with the means
// to stop it. Log target "add_projects".
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "app.h"
#include "json/fwd.h"

namespace orbiquill::gee {

inline constexpr const char* kRegistrationUpdatedEvent = "gee-project-registration-updated";
inline constexpr std::chrono::seconds kRegistrationPollPause{3};
inline constexpr std::chrono::seconds kRegistrationPollLimit{1800};

// A poll announces a registration under the lock, and a stop is requested under it, so that no announcement follows
// a cancellation. Recursive, for a listener of the announcement that cancels a poll.
struct EeRegistrationPollRegistry {
    std::recursive_mutex mutex;
    std::map<std::string, std::stop_source> polls;  // by project id
};

struct GeeRegistrationUpdatedPayload {
    std::string task_id;
    std::string project_id;
    bool is_registered = true;
    std::string registration_state;
};
void describe(json::RecordSchema<GeeRegistrationUpdatedPayload>& schema);

// A new entry for the project; the poll it replaces is stopped.
std::stop_source register_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id);
// Stops the project's poll; false when none is registered. The poll removes its entry when it ends.
bool cancel_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id);
// Stops every poll, as a sign-out must; returns how many were registered.
std::size_t cancel_all_ee_registration_polls(EeRegistrationPollRegistry& registry);
// Removes the entry only when it is still `own`.
void remove_ee_registration_poll(EeRegistrationPollRegistry& registry, const std::string& project_id,
                                 const std::stop_source& own);
std::size_t ee_registration_poll_count(EeRegistrationPollRegistry& registry);

// Checks every 3 s until the project is registered (then emits the update), the poll is stopped, or 1800 s passed.
// Blocking; removes its entry when it ends.
void poll_ee_registration(App& app, const std::string& project_id, const std::string& task_id, std::stop_source own);

// Starts on the runtime the poll that `own` of register_ee_registration_poll stops; returns at once. A poll stopped
// before it starts ends at its first look.
void start_ee_registration_poll(App& app, const std::string& task_id, const std::string& project_id,
                                std::stop_source own);

}  // namespace orbiquill::gee
