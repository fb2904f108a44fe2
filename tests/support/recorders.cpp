/*
 * Collects log lines and application events as they are delivered, and polls for conditions that
 * other threads bring about. Each recorder subscribes in its constructor, and its callback appends
 * under the recorder's mutex. Readers copy the whole list under the same mutex, so what they get
 * does not change with later deliveries.
 */
#include "support/recorders.h"

#include <algorithm>
#include <thread>

#include "logs/log.h"

namespace orbiquill::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is tried at least once even with a limit
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The subscription is the last member, so the mutex and the list already exist when the first
// record arrives, even from another thread.
LogCapture::LogCapture()
    : subscription_(logs::listen([this](const logs::Record& record) {
          const std::lock_guard lock(mutex_);
          lines_.push_back(fmt::format("[{}][{}] {}", record.target, logs::level_name(record.level), record.message));
      })) {}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t LogCapture::count(std::string_view text) const {
    // The search runs on the copy that lines() returns, so logging threads are not held up by it.
    return std::ranges::count_if(lines(), [text](const auto& line) { return line.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << event.name << ' ' << json::to_compact(event.payload);
}

std::vector<Json> payloads_of(const std::vector<Event>& events, std::string_view name) {
    std::vector<Json> payloads;
    for (const auto& event : events) {
        if (event.name == name) payloads.push_back(event.payload);
    }
    return payloads;
}

EventRecorder::EventRecorder(App& app)
    : subscription_(app.listen([this](std::string_view name, const Json& payload) {
          const std::lock_guard lock(mutex_);
          // The name arrives as a view, so the event stores a string of its own.
          events_.push_back({std::string(name), payload});
      })) {}

std::vector<Event> EventRecorder::all() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

void EventRecorder::clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
}

}  // namespace orbiquill::test
