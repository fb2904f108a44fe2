#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orbiquill::platform {
namespace {

using namespace std::chrono_literals;

// flock cannot be interrupted by a stop token, so a waiter tries again at this interval.
constexpr auto kRetryInterval = 20ms;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

tl::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path, std::stop_token stop) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return tl::unexpected(last_error());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return tl::unexpected(last_error());
    if (!S_ISREG(status.st_mode)) return tl::unexpected(std::make_error_code(std::errc::invalid_argument));

    std::mutex mutex;
    std::condition_variable_any never;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return tl::unexpected(last_error());
        std::unique_lock lock(mutex);
        if (never.wait_for(lock, stop, kRetryInterval, [&] { return stop.stop_requested(); })) {
            return tl::unexpected(std::make_error_code(std::errc::operation_canceled));
        }
    }
    return FileLock(std::move(fd));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    release();
    fd_ = std::move(other.fd_);
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    // The lock belongs to the open file, which a child's copy of the descriptor keeps open.
    if (fd_) ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

}  // namespace orbiquill::platform
