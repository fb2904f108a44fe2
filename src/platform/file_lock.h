// An advisory lock on a file that other processes on the same file take too; the kernel drops it with the process.
#pragma once

#include <filesystem>
#include <stop_token>
#include <system_error>
#include <tl/expected.hpp>

#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {

class FileLock {
public:
    // Opens `path` (created when missing; a link or anything but a regular file is refused) and waits for its
    // exclusive lock. Fails with errc::operation_canceled once `stop` is signalled first.
    [[nodiscard]] static tl::expected<FileLock, std::error_code> acquire(const std::filesystem::path& path,
                                                                         std::stop_token stop = {});

    // Released when the lock is destroyed. The descriptor is closed on exec, so children never hold it.
private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

}  // namespace orbiquill::platform
