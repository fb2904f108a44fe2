// The command that starts a project's deletion, and the background task around the deletion: lifecycle events, the
// current project of the settings, the finish event and the task registry.
#pragma once

#include <string>

#include "app.h"
#include "executor/commands.h"
#include "executor/manager.h"
#include "features/projects/delete_project.h"

namespace orbiquill::gee {

// Checks the id, stops the project's registration poll, registers the task and answers at once.
[[nodiscard]] Result<executor::StartCliTaskResponse> delete_gee_project_cmd(App& app,
                                                                            const DeleteGeeProjectPayload& payload,
                                                                            executor::CliTaskRegistry& registry);

// Runs the deletion to its end and announces it; `project_id` is the validated one.
void run_delete_gee_project_task(App& app, const std::string& task_id, const std::string& project_id);

}  // namespace orbiquill::gee
