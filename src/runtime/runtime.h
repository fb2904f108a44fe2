// Runs asynchronous commands and background tasks off the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orbiquill {

// A pool that starts a thread whenever all are busy and retires those that stay idle. A job is therefore plain
// sequential code: it may block on files, children or locks without holding up any other.
class Runtime {
public:
    Runtime() = default;
    // Requests the stop and waits for every job.
    ~Runtime();

    // An exception that leaves the job is recorded as a crash of that job; the process goes on.
    template <class Function>
    void spawn(Function function) {
        // Shared, so that a job may own things that cannot be copied.
        enqueue([job = std::make_shared<Function>(std::move(function))] { (*job)(); });
    }

    // Signalled when the application exits. Every job that can take long must end when it is.
    std::stop_token stop_token() const { return stop_.get_token(); }

    // Requests the stop; false when jobs are still running after `grace`.
    bool shutdown(std::chrono::milliseconds grace);

private:
    using Job = std::function<void()>;
    using Threads = std::list<std::jthread>;

    void enqueue(Job job);
    void work(Threads::iterator self);

    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable thread_retired_;
    std::deque<Job> jobs_;
    std::size_t idle_threads_ = 0;
    bool draining_ = false;
    Threads threads_;
    Threads retired_;
};

}  // namespace orbiquill
