// Downloads an update package into memory, telling its length once it is known and each chunk as it comes. Only
// https is spoken, on redirects too, unless the address is a loopback one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "error/app_error.h"

namespace orbiquill::updater {

inline constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;

struct TransferProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
};

[[nodiscard]] Result<std::string> download_package(const std::string& url, const TransferProgress& progress,
                                                   std::stop_token stop);

}  // namespace orbiquill::updater
