/*
 * Keeps one list node per caller, so a caller holds the mutex once its own node has moved to the
 * front.
 */
#include "util/fifo_mutex.h"

namespace orbiquill {

FifoMutex::Guard FifoMutex::lock(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto place = queue_.emplace(queue_.end());
    if (turn_changed_.wait(lock, std::move(stop), [&] { return place == queue_.begin(); })) return Guard(this);
    queue_.erase(place);
    return nullptr;
}

std::size_t FifoMutex::waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.empty() ? 0 : queue_.size() - 1;
}

void FifoMutex::unlock() {
    const std::lock_guard lock(mutex_);
    queue_.pop_front();
    // All waiters share one condition variable, so waking just one could pick a caller whose turn
    // has not come.
    turn_changed_.notify_all();
}

}  // namespace orbiquill
