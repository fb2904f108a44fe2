// For commands that report an abnormal end of their work in words of their own.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "error/app_error.h"
#include "logs/crash.h"

namespace orbiquill {

// The job's Result; an exception that leaves it becomes the error "<failure>: <cause>".
template <class Job>
[[nodiscard]] std::invoke_result_t<Job> run_job(std::string_view failure, Job job) {
    try {
        return job();
    } catch (...) {
        return fail(AppError::other(std::string(failure) + ": " + logs::current_exception_reason()));
    }
}

}  // namespace orbiquill
