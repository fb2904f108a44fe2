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
    // exclusive lock. Fails with errc::operation_canceled once `stop` is signalled first; with `stop` already
    // signalled, the lock is tried once.
    [[nodiscard]] static tl::expected<FileLock, std::error_code> acquire(const std::filesystem::path& path,
                                                                         std::stop_token stop = {});

    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    // Released, also for a child that it was handed to (ProcessCommand::held_lock) and that still runs.
    ~FileLock();

    // The descriptor is closed on exec: a child holds the lock only when it is handed the lock explicitly, and then
    // keeps it held after our end until it has ended.
    int descriptor() const { return fd_.get(); }

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

    void release();

    UniqueFd fd_;
};

}  // namespace orbiquill::platform
