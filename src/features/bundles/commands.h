// The commands of the machine-change and lab packages, which live in machine_change_commands and lab_commands.
#pragma once

#include "commands/registry.h"

namespace orbiquill::features::bundles {

// Machine-change (.oqn) and lab (.oqs) packages.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::bundles
