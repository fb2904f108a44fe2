// The commands of a project's Earth Engine tasks, which live in task_commands.
#pragma once

#include "commands/registry.h"

namespace orbiquill::features::ee_tasks {

// A project's Earth Engine tasks, live and as stored.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::ee_tasks
