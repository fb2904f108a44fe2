/*
 * Delivers events to listeners, turning whatever one throws into an error for the sender, and
 * finds shared states by a scan in registration order, so the first of two states of one type
 * wins.
 */
#include "app.h"

#include "logs/crash.h"

namespace orbiquill {

App::App(std::shared_ptr<platform::Notifier> notifier, std::shared_ptr<platform::Opener> opener)
    : notifier_(std::move(notifier)), opener_(std::move(opener)) {}

platform::Outcome<> App::emit(std::string_view event, const Json& payload) try {
    events_.notify(event, payload);
    return {};
} catch (...) {
    return tl::unexpected(logs::current_exception_reason());
}

void* App::find_state(std::type_index type) const {
    for (const auto& [registered, state] : states_) {
        if (registered == type) return state.get();
    }
    return nullptr;
}

}  // namespace orbiquill
