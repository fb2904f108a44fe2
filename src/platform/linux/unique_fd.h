/*
 * Closes its descriptor on destruction, reset or move assignment, and leaves a moved-from object
 * at -1, so no descriptor is closed twice.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace orbiquill::platform {

// Owns a file descriptor; a negative one means none.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // exchange empties `other` first, so self-assignment closes nothing.
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace orbiquill::platform
