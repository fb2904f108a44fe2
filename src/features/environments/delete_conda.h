// Deleting a private environment: the request names it by name and interpreter, both are checked against the
// sandboxes before anything is touched, and a background task repeats the checks under SANDBOX_WRITE_LOCK and hands
// the directory to the deletion phases. Once it holds the lock it cannot be cancelled; it ends with
// "conda-delete-finished".
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app.h"
#include "executor/commands.h"
#include "executor/events.h"
#include "executor/manager.h"
#include "features/environments/delete_progress.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kDeleteFinishedEvent = "conda-delete-finished";

struct DeleteEnvPayload {
    std::string env_name;
    std::string python_path;
};
void describe(json::RecordSchema<DeleteEnvPayload>& schema);

struct CondaDeleteResult {
    std::string env_name;
    std::string prefix;

    bool operator==(const CondaDeleteResult&) const = default;
};
void describe(json::RecordSchema<CondaDeleteResult>& schema);

// The trimmed name; "env" and "orbiquill" are refused with "不能删除应用内置环境".
[[nodiscard]] Result<std::string> validate_delete_env_name(std::string_view name);

// The canonical environment directory of the interpreter, checked by validate_delete_target.
[[nodiscard]] Result<fs::path> resolve_delete_target(std::string_view name, const fs::path& python);

// Not the welcome environment, directly in the `envs` of a present sandbox, a real directory.
[[nodiscard]] Result<> validate_delete_target(const fs::path& canonical_dir);

// The interpreter must be the environment's `bin/python*`.
[[nodiscard]] Result<> check_python_in_target(const fs::path& python, const fs::path& canonical_dir);

// The checks, then, under SANDBOX_WRITE_LOCK, the checks again, the phases and the clearing of the markers. The lock
// is released when it returns. `stop` ends only the wait for the lock, with a TaskCancelled error and nothing touched.
[[nodiscard]] Result<CondaDeleteResult> delete_conda(DeleteProgressReporter& reporter, std::string_view env_name,
                                                     std::string_view python_path, std::stop_token stop = {});

// The task: lifecycle started, the body, "deleteDone", lifecycle finished, cancelled (a stop while it waited for the
// lock) or failed, then "conda-delete-finished".
void run_delete_task(App& app, executor::TaskRegistrationGuard registration, std::string env_name,
                     std::string python_path);

void emit_conda_delete_finished(App& app, std::string_view task_id, executor::TaskStatus status,
                                const std::optional<CondaDeleteResult>& result,
                                const std::optional<std::string>& message);

// Checks, registers "delete-conda-env-<name>" and starts the task.
[[nodiscard]] Result<executor::StartCliTaskResponse> delete_conda_environment_cmd(App& app,
                                                                                  const DeleteEnvPayload& payload,
                                                                                  executor::CliTaskRegistry& registry);

}  // namespace orbiquill::conda
