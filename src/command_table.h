#pragma once

#include "commands/registry.h"

namespace orbiquill {

// Every command that the interface can call.
const CommandRegistry& command_table();

}  // namespace orbiquill
