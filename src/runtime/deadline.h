#pragma once

#include <chrono>
#include <optional>

#include "runtime/clock.h"

namespace orbiquill {

// A time limit on the current clock, counted from construction. A limit of any length is safe; none never passes.
class Deadline {
public:
    explicit Deadline(std::optional<std::chrono::seconds> limit = std::nullopt)
        : limit_(limit), start_(current_clock().steady_now()) {}

    bool passed() const {
        return limit_ && std::chrono::floor<std::chrono::seconds>(current_clock().steady_now() - start_) >= *limit_;
    }

private:
    std::optional<std::chrono::seconds> limit_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orbiquill
