#pragma once

#include <map>
#include <mutex>
#include <stop_token>
#include <string>

namespace orbiquill::gee {

// The background polls that wait for a project's Earth Engine registration, each with the means to cancel it.
struct EeRegistrationPollRegistry {
    std::mutex mutex;
    std::map<std::string, std::stop_source> polls;  // by project id
};

}  // namespace orbiquill::gee
