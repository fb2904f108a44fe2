// Runs a sequence of external commands as one cancellable task that reports through the task events.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "app.h"
#include "executor/manager.h"
#include "platform/process.h"

namespace orbiquill::executor {

// One step of a task.
struct CliCommandSpec {
    std::string task_id;  // the same for every step of a sequence
    fs::path program;
    std::vector<std::string> args;
    platform::EnvironmentPairs env;
    std::optional<fs::path> cwd;
    std::optional<std::chrono::seconds> timeout;
    std::vector<fs::path> cleanup_paths;  // directories to remove when this step fails, is cancelled or times out
    bool parse_progress = false;          // the output is micromamba's
    bool caller_finishes = false;         // the caller reports the task's successful end itself
    const platform::FileLock* held_lock = nullptr;  // handed to the step's process (ProcessCommand::held_lock)
};

// Blocks until the task has ended, and returns the last step's exit code (0).
//
// The first events are "started" and progress 0.02. A failure, a cancellation or a time-out ends the sequence: the
// step's cleanup paths are removed and the final lifecycle event is emitted. Success is reported (progress 1.0 and
// "finished") only for a single step without `caller_finishes`. Last, the task is unregistered. An empty sequence
// fails without any of this.
[[nodiscard]] Result<std::int32_t> run_cli_sequence(App& app, std::span<const CliCommandSpec> steps,
                                                    TaskRegistrationGuard& registration);

[[nodiscard]] inline Result<std::int32_t> run_cli_task(App& app, const CliCommandSpec& step,
                                                       TaskRegistrationGuard& registration) {
    return run_cli_sequence(app, {&step, 1}, registration);
}

// Removes those of the directories that exist; failures are only logged. `label` names the occasion in the log.
void cleanup_residual_paths(std::span<const fs::path> paths, std::string_view label);

}  // namespace orbiquill::executor
