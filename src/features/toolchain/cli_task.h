// The command that starts one of the toolchain's tools, micromamba or the Google Cloud CLI, as a task.
#pragma once

#include "app.h"
#include "config/state.h"
#include "executor/commands.h"
#include "executor/manager.h"
#include "json/fwd.h"

namespace orbiquill::welcome {

// The interface never names an executable, only one of these.
enum class CliTool { Micromamba, Gcloud };

void describe(json::EnumSchema<CliTool>& schema);

// Answers at once; the task reports through its events. No `timeout_secs` means the default limit, 0 no limit.
[[nodiscard]] Result<executor::StartCliTaskResponse> start_cli_task(App& app, const std::string& task_id, CliTool tool,
                                                                    std::vector<std::string> args,
                                                                    const std::optional<std::string>& cwd,
                                                                    std::optional<std::uint64_t> timeout_secs,
                                                                    config::GlobalConfigState& config,
                                                                    executor::CliTaskRegistry& registry);

}  // namespace orbiquill::welcome
