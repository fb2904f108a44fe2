#include "runtime/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orbiquill {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }

    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

std::atomic<Clock*>& clock_slot() {
    static SystemClock system_clock;
    static std::atomic<Clock*> slot = &system_clock;
    return slot;
}

}  // namespace

std::int64_t Clock::unix_millis() const {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    return std::max<std::int64_t>(millis.count(), 0);
}

Clock& current_clock() {
    return *clock_slot();
}

Clock& exchange_clock(Clock& clock) {
    return *clock_slot().exchange(&clock);
}

}  // namespace orbiquill
