// The answer of every command that starts a task, and the command that stops any task.
#pragma once

#include "executor/manager.h"
#include "json/fwd.h"

namespace orbiquill::executor {

// The answer of every command that starts a task.
struct StartCliTaskResponse {
    std::string task_id;
};

void describe(json::RecordSchema<StartCliTaskResponse>& schema);

[[nodiscard]] Result<> stop_cli_task(const std::string& task_id, CliTaskRegistry& registry);

}  // namespace orbiquill::executor
