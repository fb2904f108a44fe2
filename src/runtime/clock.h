// The process's source of time. Sleeps, deadlines and timestamps go through it, so that tests can replace it.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace orbiquill {

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    // False when `stop` ended the sleep early.
    virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;

    // Both are 0 while the clock stands before 1970.
    std::int64_t unix_millis() const;
    std::int64_t unix_seconds() const { return unix_millis() / 1000; }
};

Clock& current_clock();

// Makes `clock` the current one and returns the one it replaces.
Clock& exchange_clock(Clock& clock);

}  // namespace orbiquill
