// Asks Google's user-information endpoint who holds a token, through a short script run by the sandbox interpreter.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "util/files.h"

namespace orbiquill::gee {

// The script's own request gives up after 15 seconds; the interpreter is killed after this.
inline constexpr std::chrono::seconds kUserInfoProbeLimit{30};

struct GoogleUserInfo {
    std::string email;  // a usable account
    std::optional<std::string> name;
};

// Never fails: whatever goes wrong gives nothing.
std::optional<GoogleUserInfo> fetch_google_userinfo(const fs::path& root, const std::string& access_token,
                                                    std::stop_token stop = {});

}  // namespace orbiquill::gee
