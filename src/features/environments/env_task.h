// What every task that changes a sandbox's environments shares: the opening stages around SANDBOX_WRITE_LOCK, the
// finish events with their result records, the step limit, and the test that keeps destructive steps inside the
// sandbox of the volume that the request named.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app.h"
#include "executor/events.h"
#include "json/fwd.h"
#include "sandbox/sandbox_lock.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kCreateFinishedEvent = "conda-create-finished";
inline constexpr std::string_view kInstallFinishedEvent = "conda-install-finished";
inline constexpr std::string_view kCancelledMessage = "用户取消";

struct CondaCreateResult {
    std::string env_name;
    std::string prefix;
    std::string python_path;

    bool operator==(const CondaCreateResult&) const = default;
};

struct CondaInstallResult {
    std::string env_name;
    std::string prefix;
    std::vector<std::string> packages;
    std::vector<std::string> removed;

    bool operator==(const CondaInstallResult&) const = default;
};

void describe(json::RecordSchema<CondaCreateResult>& schema);
void describe(json::RecordSchema<CondaInstallResult>& schema);

// The events are {taskId, status, result, message}, with null for what is absent. A failure to emit is dropped.
void emit_conda_create_finished(App& app, std::string_view task_id, executor::TaskStatus status,
                                const std::optional<CondaCreateResult>& result,
                                const std::optional<std::string>& message);
void emit_conda_install_finished(App& app, std::string_view task_id, executor::TaskStatus status,
                                 const std::optional<CondaInstallResult>& result,
                                 const std::optional<std::string>& message);

// Reports `queuing_stage`, "waitLock", waits for SANDBOX_WRITE_LOCK and the lock file of the sandbox root
// (`sandbox::lock_sandbox`) and reports "lockAcquired". Not held, with nothing more reported, when `stop` came first.
[[nodiscard]] sandbox::SandboxWriteGuard enter_sandbox_task(App& app, std::string_view task_id,
                                                            std::string_view queuing_stage,
                                                            const fs::path& sandbox_root, std::stop_token stop);

// How long one step of an environment task may run.
std::chrono::seconds env_step_timeout();

// Whether anything, a link included, lies at the path; a look-up that fails counts as nothing.
bool something_at(const fs::path& path);

// The platform's canonical form of the path; for a path that does not exist, that of its parent with its name.
fs::path canonical_or_weak(const fs::path& path);

// Whether the prefix, links resolved, lies directly in the sandbox root's `envs`, links resolved, compared component
// by component. No step may remove or change a prefix for which this is false.
bool lies_in_sandbox_envs(const fs::path& prefix, const fs::path& sandbox_root);

}  // namespace orbiquill::conda
