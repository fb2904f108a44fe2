#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/file_lock.h"
#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {
namespace {

// Where a child finds the lock that it is handed.
constexpr int kHeldLockFd = STDERR_FILENO + 1;

// How often a wait looks at its stop token and its deadline.
constexpr int kWaitSliceMs = 50;
constexpr std::chrono::seconds kOutputGrace{1};

// The groups of the live children, in a form that a signal handler can read. 0 is a free slot.
std::array<std::atomic<pid_t>, 1024> live_groups;

void replace_live_group(pid_t from, pid_t to) {
    for (auto& slot : live_groups) {
        if (pid_t expected = from; slot.compare_exchange_strong(expected, to)) return;
    }
}

tl::unexpected<std::error_code> failure(std::errc code) {
    return tl::unexpected(std::make_error_code(code));
}

bool becomes_readable(const UniqueFd& fd) {
    pollfd watched{.fd = fd.get(), .events = POLLIN};
    return poll(&watched, 1, kWaitSliceMs) > 0;
}

// The child is reaped only on destruction, so until then its id cannot come to name another process or group.
class LinuxChild final : public ChildProcess {
public:
    LinuxChild(pid_t pid, std::array<UniqueFd, 2> pipes)
        : pid_(pid),
          pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))),
          outputs_{{{std::move(pipes[0])}, {std::move(pipes[1])}}} {
        replace_live_group(0, pid_);
    }

    ~LinuxChild() override {
        if (is_running()) kill();
        replace_live_group(pid_, 0);
        waitpid(pid_, nullptr, WNOHANG);
    }

    IoResult<std::size_t> read(Stream stream, std::span<char> buffer, std::stop_token stop) override {
        Output& output = outputs_[static_cast<std::size_t>(stream)];
        while (output.pipe && !stop.stop_requested()) {
            limit_after_exit(output);
            if (output.bytes_left == 0) break;
            if (!becomes_readable(output.pipe)) continue;

            const auto size = TEMP_FAILURE_RETRY(
                ::read(output.pipe.get(), buffer.data(), std::min(buffer.size(), output.bytes_left)));
            if (size < 0) return last_system_error();
            if (output.bytes_left != kNoSizeLimit) output.bytes_left -= size;
            return size;
        }
        return 0;
    }

    IoResult<ExitStatus> wait(std::stop_token stop, const Deadline& deadline) override {
        while (true) {
            const auto status = exit_status();
            if (!status) return tl::unexpected(status.error());
            if (*status) return **status;
            if (stop.stop_requested()) return failure(std::errc::operation_canceled);
            if (deadline.passed()) return failure(std::errc::timed_out);
            // On a kernel without process descriptors this is a plain pause.
            becomes_readable(pidfd_);
        }
    }

    void kill() override {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);  // in case it has left its group
        std::ignore = wait({}, Deadline());
    }

private:
    struct Output {
        UniqueFd pipe;
        std::optional<std::chrono::steady_clock::time_point> grace_end;
        std::size_t bytes_left = kNoSizeLimit;
    };

    // Empty while the child runs.
    IoResult<std::optional<ExitStatus>> exit_status() const {
        siginfo_t info{};
        if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return last_system_error();
        if (info.si_pid == 0) return std::nullopt;
        return info.si_code == CLD_EXITED ? ExitStatus{info.si_status} : ExitStatus{};
    }

    bool is_running() const {
        const auto status = exit_status();
        return status && !*status;
    }

    // When the grace after the child's end is over, only what the pipe holds by then is still read. That includes all
    // that the child itself wrote, however slow the reader is.
    void limit_after_exit(Output& output) const {
        const auto now = std::chrono::steady_clock::now();
        if (!output.grace_end) {
            if (!is_running()) output.grace_end = now + kOutputGrace;
        } else if (output.bytes_left == kNoSizeLimit && now >= *output.grace_end) {
            int waiting = 0;
            ioctl(output.pipe.get(), FIONREAD, &waiting);
            output.bytes_left = waiting;
        }
    }

    const pid_t pid_;
    const UniqueFd pidfd_;
    std::array<Output, 2> outputs_;
};

struct SpawnSettings {
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

IoResult<std::vector<std::string>> command_line(const ProcessCommand& command) {
    // A relative path means what it means to us, not what it would mean in the child's working directory.
    std::error_code error;
    std::vector<std::string> words{command.program.has_parent_path() ? fs::absolute(command.program, error)
                                                                     : command.program};
    if (error) return tl::unexpected(error);
    words.insert(words.end(), command.args.begin(), command.args.end());
    return words;
}

std::vector<std::string> environment_with(const EnvironmentPairs& pairs) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : pairs) {
        const auto prefix = name + '=';
        std::erase_if(entries, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

// The child would see only the start of such a text.
bool holds_nul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// A pipe that already holds all of `text`, so the child reads it without our help and we never block on it.
IoResult<UniqueFd> input_pipe(const std::string& text) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return last_system_error();
    UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    if (text.size() > static_cast<std::size_t>(fcntl(write_end.get(), F_GETPIPE_SZ)) &&
        fcntl(write_end.get(), F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX))) < 0) {
        return last_system_error();
    }
    for (std::size_t written = 0; written < text.size();) {
        const auto size = TEMP_FAILURE_RETRY(::write(write_end.get(), text.data() + written, text.size() - written));
        if (size < 0) return last_system_error();
        written += size;
    }
    return read_end;
}

std::vector<char*> c_array(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

IoResult<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const ProcessCommand& command) {
    auto words = command_line(command);
    if (!words) return tl::unexpected(words.error());
    auto environment = environment_with(command.env);
    if (std::ranges::any_of(*words, holds_nul) || std::ranges::any_of(environment, holds_nul) ||
        (command.cwd && holds_nul(*command.cwd))) {
        return failure(std::errc::invalid_argument);
    }

    SpawnSettings settings;
    std::array<UniqueFd, 2> read_ends;
    std::array<UniqueFd, 2> write_ends;
    if (!command.inherit_output) {
        for (const int i : {0, 1}) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) return last_system_error();
            read_ends[i].reset(ends[0]);
            write_ends[i].reset(ends[1]);
            posix_spawn_file_actions_adddup2(&settings.actions, ends[1], STDOUT_FILENO + i);
        }
    }
    UniqueFd input;
    if (command.input) {
        auto pipe = input_pipe(*command.input);
        if (!pipe) return tl::unexpected(pipe.error());
        input = std::move(*pipe);
        posix_spawn_file_actions_adddup2(&settings.actions, input.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // A copy above the number it gets in the child, which dup2 then leaves open across the exec.
    UniqueFd lock;
    if (command.held_lock) {
        lock.reset(fcntl(command.held_lock->descriptor(), F_DUPFD_CLOEXEC, kHeldLockFd + 1));
        if (!lock) return last_system_error();
        posix_spawn_file_actions_adddup2(&settings.actions, lock.get(), kHeldLockFd);
    }
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, command.held_lock ? kHeldLockFd + 1 : kHeldLockFd);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&settings.actions, command.cwd->c_str());

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, words->front().c_str(), &settings.actions, &settings.attributes,
                                   c_array(*words).data(), c_array(environment).data());
    if (error != 0) return failure(static_cast<std::errc>(error));
    return std::make_unique<LinuxChild>(pid, std::move(read_ends));
}

void kill_running_children() {
    for (const auto& slot : live_groups) {
        if (const pid_t group = slot) kill(-group, SIGKILL);
    }
}

void kill_children_on_termination() {
    struct sigaction action {};
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = [](int number) {
        kill_running_children();
        raise(number);
    };
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler == SIG_DFL) sigaction(number, &action, nullptr);
    }
}

}  // namespace orbiquill::platform
