#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

namespace orbiquill {

// A mutex that serves its waiters in the order of their arrival, for holds that may last long.
class FifoMutex {
    struct Unlock {
        void operator()(FifoMutex* mutex) const { mutex->unlock(); }
    };

public:
    // Holds the mutex until it is destroyed or reset, which any thread may do.
    using Guard = std::unique_ptr<FifoMutex, Unlock>;

    // Null when `stop` was signalled before the caller's turn came.
    [[nodiscard]] Guard lock(std::stop_token stop = {});

    // How many are waiting, the holder not counted.
    std::size_t waiting() const;

private:
    void unlock();

    mutable std::mutex mutex_;
    std::condition_variable_any turn_changed_;
    std::list<char> queue_;  // one place per caller; the first holds the mutex
};

}  // namespace orbiquill
