// The commands that start one of the application's tools as a task, and stop any task.
#pragma once

#include "app.h"
#include "config/state.h"
#include "executor/manager.h"
#include "json/fwd.h"

namespace orbiquill::executor {

// The interface never names an executable, only one of these.
enum class CliTool { Micromamba, Gcloud };

// The answer of every command that starts a task.
struct StartCliTaskResponse {
    std::string task_id;
};

void describe(json::EnumSchema<CliTool>& schema);
void describe(json::RecordSchema<StartCliTaskResponse>& schema);

// Answers at once; the task reports through its events. No `timeout_secs` means the default limit, 0 no limit.
[[nodiscard]] Result<StartCliTaskResponse> start_cli_task(App& app, const std::string& task_id, CliTool tool,
                                                          std::vector<std::string> args,
                                                          const std::optional<std::string>& cwd,
                                                          std::optional<std::uint64_t> timeout_secs,
                                                          config::GlobalConfigState& config, CliTaskRegistry& registry);

[[nodiscard]] Result<> stop_cli_task(const std::string& task_id, CliTaskRegistry& registry);

}  // namespace orbiquill::executor
