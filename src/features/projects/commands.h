// The commands of Cloud projects, which live in project_commands and delete_project_task.
#pragma once

#include "commands/registry.h"

namespace orbiquill::features::projects {

// Cloud projects: listing, billing accounts, members, creation, registration, status and deletion.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::projects
