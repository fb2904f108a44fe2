// The shell's own operations, "plugin:<module>|<command>"; docs/bridge.md lists them.
#pragma once

#include "shell/host.h"

namespace orbiquill::shell {

// Runs and answers a call that has been admitted. False, with the responder untouched, when it names no operation.
bool run_shell_operation(Host& host, const Caller& caller, const Call& call);

}  // namespace orbiquill::shell
