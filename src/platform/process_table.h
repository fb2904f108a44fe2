// Other processes of this computer, found by the program they run, and ended by signal.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "util/files.h"

namespace orbiquill::platform {

// The processes whose executable is one of the paths, compared as given (pass resolved paths); ascending, without
// repeats. Processes whose executable cannot be read (those of other users, for instance) are not listed.
std::vector<int> find_processes_by_executable(std::span<const fs::path> executables);

// Whether a process of that id runs, whoever's it is.
bool process_exists(int pid);

// When the process of that id started, to the second or so; empty when there is none or its start cannot be read.
std::optional<std::chrono::system_clock::time_point> process_start_time(int pid);

enum class EndRequest { Ask, Force };

// Asks the process to end (SIGTERM) or ends it (SIGKILL); failures are ignored.
void end_process(int pid, EndRequest request);

}  // namespace orbiquill::platform
