// Other processes of this computer, found by the program they run, and ended by signal.
#pragma once

#include <span>
#include <vector>

#include "util/files.h"

namespace orbiquill::platform {

// The processes whose executable is one of the paths, compared as given (pass resolved paths); ascending, without
// repeats. Processes whose executable cannot be read (those of other users, for instance) are not listed.
std::vector<int> find_processes_by_executable(std::span<const fs::path> executables);

// Whether a process of that id runs, whoever's it is.
bool process_exists(int pid);

enum class EndRequest { Ask, Force };

// Asks the process to end (SIGTERM) or ends it (SIGKILL); failures are ignored.
void end_process(int pid, EndRequest request);

}  // namespace orbiquill::platform
