// Programs started for the user and then left alone: the application keeps no handle to them and never waits for
// them. Each runs in a session of its own, so that it outlives the application, with its streams on /dev/null.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/process.h"

namespace orbiquill::platform {

struct DetachedCommand {
    fs::path program;  // a bare name is looked for on the search path
    std::vector<std::string> args;
    fs::path cwd;
};

// Returns once the program has been executed (success) or could not be (the reason, such as EACCES or ENOENT).
[[nodiscard]] IoResult<void> spawn_detached(const DetachedCommand& command);

// The first of x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal and xterm found on the search path,
// started detached in `cwd` with `bash --rcfile <rc_file> -i`.
struct TerminalFailure {
    enum class Kind { NoneFound, NotStartable } kind;
    std::string terminal;   // the terminal that was found
    std::error_code error;  // why it could not be started
};
[[nodiscard]] tl::expected<void, TerminalFailure> launch_terminal(const fs::path& rc_file, const fs::path& cwd);

// The arguments that make the terminal run the command.
std::vector<std::string> terminal_arguments(std::string_view terminal, const std::vector<std::string>& command);

}  // namespace orbiquill::platform
