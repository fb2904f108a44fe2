// The locks around a change to a sandbox: ours, and micromamba's.
#pragma once

#include <optional>
#include <stop_token>

#include "error/app_error.h"
#include "platform/file_lock.h"
#include "util/fifo_mutex.h"
#include "util/files.h"

namespace orbiquill::sandbox {

// Held for the whole of every change to a sandbox, on whichever volume.
inline FifoMutex SANDBOX_WRITE_LOCK;

// The file in a sandbox root whose advisory lock the changes of every process on that sandbox take.
inline constexpr std::string_view kSandboxLockFile = ".sandbox.lock";

// SANDBOX_WRITE_LOCK, then the lock file of one sandbox, which keeps other processes (another headless host, the
// window beside it) from changing that sandbox at the same time.
class SandboxWriteGuard {
public:
    SandboxWriteGuard() = default;

    // Whether the lock is held; false after a stop that came before it.
    explicit operator bool() const { return static_cast<bool>(process_); }

    // The file lock first, then SANDBOX_WRITE_LOCK.
    void reset();

    // For the tools that the change runs (ProcessCommand::held_lock), so that the sandbox stays locked while they
    // run, also after our end. Null without a lock file. Valid while the guard stays where it is.
    const platform::FileLock* file_lock() const { return file_ ? &*file_ : nullptr; }

private:
    friend SandboxWriteGuard lock_sandbox(const fs::path& root, std::stop_token stop);

    FifoMutex::Guard process_;
    std::optional<platform::FileLock> file_;
};

// Waits for both locks, in that order, until `stop` is signalled (then nothing is held); with `stop` already
// signalled, each is tried once. The sandbox root is created when missing. A lock file that cannot be made or locked (a
// read-only volume, something else at its name) leaves only SANDBOX_WRITE_LOCK held, with a warning in the log.
[[nodiscard]] SandboxWriteGuard lock_sandbox(const fs::path& root, std::stop_token stop = {});

// Removes the package-cache lock below a sandbox root, unless some micromamba is running. Call it while holding
// SANDBOX_WRITE_LOCK.
[[nodiscard]] Result<> clean_stale_mamba_lock(const fs::path& root);

}  // namespace orbiquill::sandbox
