// The application handle: what commands and tasks can reach, whichever host runs them.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "json/json.h"
#include "platform/desktop.h"
#include "runtime/runtime.h"
#include "util/broadcaster.h"

namespace orbiquill {

namespace lifecycle {
class MainWindow;
}

class App {
public:
    using EventListener = std::function<void(std::string_view event, const Json& payload)>;

    explicit App(std::shared_ptr<platform::Notifier> notifier = platform::system_notifier(),
                 std::shared_ptr<platform::Opener> opener = platform::system_opener());

    // Registers the one shared state of a type. Only during setup, before any command is served.
    template <class T>
    T& manage(std::unique_ptr<T> state) {
        T& managed = *state;
        states_.emplace_back(typeid(T), std::move(state));
        return managed;
    }

    // Null when no state of the type is registered.
    template <class T>
    T* try_state() const {
        return static_cast<T*>(find_state(typeid(T)));
    }

    // For code that runs after setup; throws when no state of the type is registered.
    template <class T>
    T& state() const {
        if (T* found = try_state<T>()) return *found;
        throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    }

    // Hands the event to every listener, on the calling thread. Fails when a listener throws.
    platform::Outcome<> emit(std::string_view event, const Json& payload);
    [[nodiscard]] Subscription listen(EventListener listener) { return events_.subscribe(std::move(listener)); }

    Runtime& runtime() { return runtime_; }
    platform::Notifier& notifier() { return *notifier_; }
    platform::Opener& opener() { return *opener_; }

    // The window labelled "main", owned by the host; null while there is none. Main thread only.
    lifecycle::MainWindow* main_window() const { return main_window_; }
    void set_main_window(lifecycle::MainWindow* window) { main_window_ = window; }

private:
    void* find_state(std::type_index type) const;

    std::shared_ptr<platform::Notifier> notifier_;
    std::shared_ptr<platform::Opener> opener_;
    lifecycle::MainWindow* main_window_ = nullptr;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
    Broadcaster<std::string_view, const Json&> events_;
    Runtime runtime_;  // last, so that its jobs have ended before anything they use goes away
};

}  // namespace orbiquill
