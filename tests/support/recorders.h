// Recorders of what the backend logs and emits, from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app.h"

namespace orbiquill::test {

// Long enough for a loaded machine under a sanitizer; only a failing test waits for all of it.
inline constexpr std::chrono::seconds kPatience{30};

// Polls until the condition holds; false when it never did.
[[nodiscard]] bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

class LogCapture {
public:
    LogCapture();

    // Each as "[target][LEVEL] message".
    std::vector<std::string> lines() const;
    // How many lines contain the text.
    std::size_t count(std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    Subscription subscription_;
};

struct Event {
    std::string name;
    Json payload;

    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Event& event);

// The payloads of the events with that name, in order.
std::vector<Json> payloads_of(const std::vector<Event>& events, std::string_view name);

class EventRecorder {
public:
    explicit EventRecorder(App& app);

    std::vector<Event> all() const;
    std::vector<Json> payloads(std::string_view name) const { return payloads_of(all(), name); }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    Subscription subscription_;
};

}  // namespace orbiquill::test
