// Watches the child of one step and tells the engine, one at a time, what has happened.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/process.h"

namespace orbiquill::executor {

struct OutputLine {
    platform::Stream stream;
    std::string text;  // valid UTF-8, never empty
};

// A reader thread per stream splits the output into lines and passes them over a bounded channel, so an engine that
// falls behind holds the reader back, and the reader the child.
class StepMonitor {
public:
    struct Cancelled {};
    struct TimedOut {};
    struct Tick {};
    struct Exited {
        IoResult<platform::ExitStatus> status;
    };
    // In order of priority, for when several are due. Standard output goes before standard error.
    using Event = std::variant<Cancelled, TimedOut, OutputLine, Tick, Exited>;

    // The child must outlive the monitor.
    StepMonitor(platform::ChildProcess& child, std::stop_token cancellation, Deadline deadline);

    Event next();

    // After the child's exit: the stream's next line, or none at its end.
    std::optional<OutputLine> drain(platform::Stream stream);

    // Kills the child's process group, and waits for the readers while dropping the lines that remain.
    void kill_child_process();

private:
    struct Channel {
        std::deque<std::string> lines;
        bool closed = false;
    };

    Channel& channel(platform::Stream stream) { return channels_[static_cast<std::size_t>(stream)]; }
    bool has_news() const;
    std::optional<OutputLine> take_line(platform::Stream stream);

    void read_pipe_lines(platform::Stream stream, std::stop_token stop);
    void send(platform::Stream stream, std::vector<std::string> lines, const std::stop_token& stop);
    void await_exit(std::stop_token stop);

    platform::ChildProcess& child_;
    std::stop_token cancellation_;
    Deadline deadline_;
    std::chrono::steady_clock::time_point next_tick_ = std::chrono::steady_clock::now();

    std::mutex mutex_;
    std::condition_variable_any news_;
    std::condition_variable_any room_;
    std::array<Channel, 2> channels_;
    std::optional<Exited> exit_;

    std::array<std::jthread, 3> threads_;  // last, so that they have ended before anything they use goes away
};

}  // namespace orbiquill::executor
