/*
 * Starts a program with its standard input and output tied to pipes and lets a test talk to it
 * line by line. Output collects in unread_, from which read_line cuts one line at a time. Once
 * wait has reaped the child, status_ holds the result, and neither wait nor the destructor uses
 * the pid again.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>

#include "platform/system.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

struct Pipe {
    Pipe() {
        int ends[2];
        // Close-on-exec keeps the original descriptors out of the child, which gets only the dup2
        // copies. If it inherited the write end of its own input, it would never see that input
        // end.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(last_system_error().value(), "pipe");
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }

    platform::UniqueFd read_end;
    platform::UniqueFd write_end;
};

}  // namespace

fs::path built_program(std::string_view name) {
    return fs::path(ORBIQUILL_BIN_DIR) / name;
}

Child::Child(std::vector<std::string> argv, const fs::path& cwd) {
    platform::survive_broken_pipes();
    Pipe input;
    Pipe output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write_end.get(), STDOUT_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // These point into argv's strings, which must stay untouched until the spawn call returns.
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int error = posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), argv[0]);

    // The ends left in the local pipes close on return. If this process kept the output's write
    // end, read_line would never see the end of the output.
    input_ = std::move(input.write_end);
    output_ = std::move(output.read_end);
}

Child::~Child() {
    if (status_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void Child::write_line(const std::string& line) {
    if (dprintf(input_.get(), "%s\n", line.c_str()) < 0) throw std::system_error(last_system_error().value(), "write");
}

std::optional<std::string> Child::read_line() {
    while (true) {
        // A long line arrives in many reads; each is searched once.
        if (const auto end = unread_.find('\n', searched_); end != std::string::npos) {
            auto line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            searched_ = 0;
            return line;
        }
        searched_ = unread_.size();
        pollfd readable{.fd = output_.get(), .events = POLLIN};
        // The limit applies to each wait for more data, not to the whole line.
        if (TEMP_FAILURE_RETRY(poll(&readable, 1, std::chrono::milliseconds(kPatience).count())) <= 0) {
            throw std::runtime_error("the child printed nothing in time");
        }
        std::array<char, 65536> chunk;
        const ssize_t size = read(output_.get(), chunk.data(), chunk.size());
        if (size <= 0) {
            searched_ = 0;
            // A last line without a line end is still returned; the call after it gives nullopt.
            return unread_.empty() ? std::nullopt : std::optional(std::exchange(unread_, {}));
        }
        unread_.append(chunk.data(), size);
    }
}

int Child::wait() {
    const auto has_ended = [this] {
        if (int status = 0; !status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child killed by SIGKILL, signal 9, yields 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
    };
    if (!eventually(has_ended)) throw std::runtime_error("the child did not end in time");
    return *status_;
}

std::vector<std::string> output_of(std::vector<std::string> argv) {
    Child child(argv);
    child.close_input();
    // Read to the end before waiting, because a child blocked on a full pipe could not exit.
    std::vector<std::string> lines;
    while (auto line = child.read_line()) lines.push_back(std::move(*line));
    if (child.wait() != 0) throw std::runtime_error(argv[0] + " failed");
    return lines;
}

}  // namespace orbiquill::test
