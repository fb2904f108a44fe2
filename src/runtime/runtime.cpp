#include "runtime/runtime.h"

#include "logs/crash.h"

namespace orbiquill {
namespace {

constexpr std::size_t kMaxThreads = 512;
constexpr std::chrono::seconds kIdleLifetime{10};

void run_guarded(std::function<void()> job) {
    try {
        job();
    } catch (...) {
        logs::panic_hook(logs::current_exception_reason());
    }
}

}  // namespace

Runtime::~Runtime() {
    while (!shutdown(kIdleLifetime)) continue;
}

bool Runtime::shutdown(std::chrono::milliseconds grace) {
    stop_.request_stop();
    std::unique_lock lock(mutex_);
    draining_ = true;
    job_ready_.notify_all();
    const bool drained = thread_retired_.wait_for(lock, grace, [this] { return threads_.empty(); });
    retired_.clear();
    return drained;
}

void Runtime::enqueue(Job job) {
    const std::lock_guard lock(mutex_);
    retired_.clear();
    if (jobs_.size() >= idle_threads_ && threads_.size() < kMaxThreads) {
        Threads added(1);
        added.front() = std::jthread(&Runtime::work, this, added.begin());
        threads_.splice(threads_.end(), added);
    }
    jobs_.push_back(std::move(job));
    job_ready_.notify_one();
}

void Runtime::work(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_threads_;
        job_ready_.wait_for(lock, kIdleLifetime, [this] { return !jobs_.empty() || draining_; });
        --idle_threads_;
        if (jobs_.empty()) break;

        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        run_guarded(std::move(job));
        lock.lock();
    }
    // A thread cannot join itself: whoever takes the lock next does.
    retired_.splice(retired_.end(), threads_, self);
    thread_retired_.notify_all();
}

}  // namespace orbiquill
