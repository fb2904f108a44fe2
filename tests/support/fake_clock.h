#pragma once

#include <atomic>

#include "runtime/clock.h"

namespace orbiquill::test {

// The current clock for as long as it lives. It stands still until it is advanced; a sleep advances it at once.
class FakeClock final : public Clock {
public:
    // 2025-01-31 08:05:09 UTC.
    static constexpr std::int64_t kStartSeconds = 1'738'310'709;

    explicit FakeClock(std::chrono::milliseconds since_epoch = std::chrono::seconds(kStartSeconds))
        : millis_(since_epoch.count()), replaced_(exchange_clock(*this)) {}
    ~FakeClock() override { exchange_clock(replaced_); }

    void advance(std::chrono::milliseconds duration) { millis_ += duration.count(); }

    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_));
    }
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        advance(duration);
        return true;
    }

private:
    std::atomic<std::int64_t> millis_;
    Clock& replaced_;
};

}  // namespace orbiquill::test
