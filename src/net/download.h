#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "error/app_error.h"
#include "util/files.h"

namespace orbiquill::net {

// For all attempts of one download together.
inline constexpr std::chrono::minutes kDownloadLimit{45};

// Saves `url` as `destination`, creating its folder. Only https is spoken, on redirects too, unless `url` is a loopback
// address. A time-out or a busy server is tried three more times, two seconds apart. A failure leaves no file.
[[nodiscard]] Result<> download_with_curl(const std::string& url, const fs::path& destination, std::stop_token stop);

}  // namespace orbiquill::net
