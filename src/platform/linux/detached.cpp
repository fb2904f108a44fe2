#include "platform/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/linux/unique_fd.h"
#include "platform/system.h"

namespace orbiquill::platform {
namespace {

constexpr std::array kTerminals{"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"};

// The first file of that name in a folder of the search path, executable or not.
std::optional<fs::path> find_on_search_path(const fs::path& name) {
    if (name.has_parent_path()) return name;
    const auto search_path = environment_variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= search_path.size()) {
        const auto end = std::min(search_path.find(':', start), search_path.size());
        const fs::path folder = search_path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (is_file(folder / name)) return folder / name;
    }
    return std::nullopt;
}

// Only async-signal-safe calls from here on: the parent may have other threads.
[[noreturn]] void exec_in_new_session(const char* program, char* const* argv, const char* cwd, int status_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    setsid();
    // Its output is not ours to read, and must not keep our own streams open once we have ended.
    if (const int nothing = open("/dev/null", O_RDWR); nothing >= 0) {
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(nothing, stream);
        if (nothing > STDERR_FILENO) close(nothing);
    }
    if (chdir(cwd) == 0) {
        // Keeps the status pipe, which closes itself on a successful exec.
        if (status_fd > STDERR_FILENO + 1) syscall(SYS_close_range, STDERR_FILENO + 1, status_fd - 1, 0);
        syscall(SYS_close_range, status_fd + 1, ~0U, 0);
        execve(program, argv, environ);
    }
    const int reason = errno;
    std::ignore = write(status_fd, &reason, sizeof reason);
    _exit(127);
}

}  // namespace

IoResult<void> spawn_detached(const DetachedCommand& command) {
    const auto program = find_on_search_path(command.program);
    if (!program) return tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    std::vector<std::string> words{program->string()};
    words.insert(words.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string cwd = command.cwd.string();

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return last_system_error();
    UniqueFd status_read(ends[0]);
    UniqueFd status_write(ends[1]);

    // The intermediate child ends at once, so that the program is nobody's child here and never lingers unreaped.
    const pid_t middle = fork();
    if (middle < 0) return last_system_error();
    if (middle == 0) {
        if (fork() == 0) exec_in_new_session(argv.front(), argv.data(), cwd.c_str(), status_write.get());
        _exit(0);
    }
    status_write.reset();
    TEMP_FAILURE_RETRY(waitpid(middle, nullptr, 0));

    int reason = 0;
    const auto got = TEMP_FAILURE_RETRY(read(status_read.get(), &reason, sizeof reason));
    if (got == static_cast<ssize_t>(sizeof reason))
        return tl::unexpected(std::error_code(reason, std::system_category()));
    if (got < 0) return last_system_error();
    return {};
}

std::vector<std::string> terminal_arguments(std::string_view terminal, const std::vector<std::string>& command) {
    std::vector<std::string> args;
    if (terminal == "gnome-terminal") {
        args.emplace_back("--");
    } else if (terminal == "xfce4-terminal") {
        args.emplace_back("-x");
    } else {
        args.emplace_back("-e");
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

tl::expected<void, TerminalFailure> launch_terminal(const fs::path& rc_file, const fs::path& cwd) {
    for (const char* terminal : kTerminals) {
        const auto found = find_on_search_path(terminal);
        if (!found) continue;
        const auto started =
            spawn_detached({.program = *found,
                            .args = terminal_arguments(terminal, {"bash", "--rcfile", rc_file.string(), "-i"}),
                            .cwd = cwd});
        if (!started)
            return tl::unexpected(TerminalFailure{TerminalFailure::Kind::NotStartable, terminal, started.error()});
        return {};
    }
    return tl::unexpected(TerminalFailure{TerminalFailure::Kind::NoneFound, {}, {}});
}

}  // namespace orbiquill::platform
