// Child processes. Each leads a process group of its own, has an empty standard input unless it is given a text there,
// and inherits neither our other descriptors (but a lock it is handed) nor our signal mask and dispositions.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "runtime/deadline.h"
#include "util/files.h"

namespace orbiquill::platform {

class FileLock;

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

struct ProcessCommand {
    fs::path program;  // a bare name is looked for on the search path
    std::vector<std::string> args;
    EnvironmentPairs env;  // set in order, on top of the inherited environment
    std::optional<fs::path> cwd;
    bool inherit_output = false;  // prints where we print, instead of into pipes
    // Read on standard input, which then ends. At most what a pipe can hold (1 MiB by default), or the start fails.
    std::optional<std::string> input;
    // Handed to the child as descriptor 3: the lock then stays held after our end until the child, and whatever it
    // started with that descriptor, have ended. Only for the tools of a change made under that lock.
    const FileLock* held_lock = nullptr;
};

enum class Stream { Stdout, Stderr };

struct ExitStatus {
    std::optional<int> code;  // empty when a signal ended the child

    bool success() const { return code == 0; }
};

// Safe from several threads at once, with at most one reader per stream.
class ChildProcess {
public:
    [[nodiscard]] static IoResult<std::unique_ptr<ChildProcess>> spawn(const ProcessCommand& command);

    // Kills the group when the child still runs. What a child that ended by itself left running is left alone.
    virtual ~ChildProcess() = default;

    // Waits for output; 0 at its end or once `stop` is signalled. The output ends at most a second after the child
    // does, even when a process that it started keeps the pipe open.
    [[nodiscard]] virtual IoResult<std::size_t> read(Stream stream, std::span<char> buffer, std::stop_token stop) = 0;

    // Fails with errc::operation_canceled or errc::timed_out while the child goes on running.
    [[nodiscard]] virtual IoResult<ExitStatus> wait(std::stop_token stop, const Deadline& deadline = Deadline()) = 0;

    // Kills the whole group and waits until the child has ended.
    virtual void kill() = 0;
};

struct ProcessOutput {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a command to its end and collects what it prints. A stop or a passed limit kills its group and fails as
// ChildProcess::wait does.
[[nodiscard]] IoResult<ProcessOutput> run_process(const ProcessCommand& command, std::stop_token stop,
                                                  std::optional<std::chrono::seconds> limit);

// For exits that run no destructors. Safe in a signal handler.
void kill_running_children();

// Being in groups of their own, children miss the signals that end us (Ctrl-C, a closed terminal): this passes the end
// on to them.
void kill_children_on_termination();

}  // namespace orbiquill::platform
