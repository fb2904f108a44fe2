#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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
        ++steady_readings_;  // before the reading, so that a reading counted after an advance sees it
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_));
    }
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        advance(duration);
        return true;
    }

    // How often steady_now has been read: by it a test tells that a waiting loop has looked at the clock again.
    std::size_t steady_readings() const { return steady_readings_; }

private:
    std::atomic<std::int64_t> millis_;
    mutable std::atomic<std::size_t> steady_readings_ = 0;
    Clock& replaced_;
};

// As FakeClock, for sleeps on several threads at once. A sleep ends at the instant its thread last read the clock plus
// its length, and moves the clock there unless it stands later already: sleeps that overlap take together as long as
// the one that ends last, as real ones do.
class OverlappingFakeClock final : public Clock {
public:
    explicit OverlappingFakeClock(
        std::chrono::milliseconds since_epoch = std::chrono::seconds(FakeClock::kStartSeconds))
        : millis_(since_epoch.count()), replaced_(exchange_clock(*this)) {}
    ~OverlappingFakeClock() override { exchange_clock(replaced_); }

    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(read()));
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(read()));
    }
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        const std::int64_t wake = (last_read_.clock == id_ ? last_read_.millis : read()) + duration.count();
        std::int64_t current = millis_;
        while (current < wake && !millis_.compare_exchange_weak(current, wake)) {
        }
        last_read_ = {id_, wake};
        return true;
    }

private:
    // By the clock's number, since a later clock may take the place of an earlier one in memory. Zero: none yet.
    struct Reading {
        std::uint64_t clock;
        std::int64_t millis;
    };

    std::int64_t read() const {
        const std::int64_t millis = millis_;
        last_read_ = {id_, millis};
        return millis;
    }

    inline static std::atomic<std::uint64_t> made_ = 0;
    inline static thread_local Reading last_read_;
    const std::uint64_t id_ = ++made_;
    std::atomic<std::int64_t> millis_;
    Clock& replaced_;
};

}  // namespace orbiquill::test
