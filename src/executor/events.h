// The three events through which every background task reports. A failure to emit is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"
#include "platform/process.h"

namespace orbiquill::executor {

enum class TaskStatus { Started, Finished, Cancelled, Timeout, Failed };

// "started", "finished", "cancelled", "timeout" or "failed".
std::string_view status_name(TaskStatus status);
// The status of a task that ended with this error.
TaskStatus status_of(const AppError& error);
// What the user is told about a task that ended with this error.
std::string message_of(const AppError& error);

// "stdout" or "stderr".
std::string_view stream_name(platform::Stream stream);

// "cli-stream-log": one line of output.
void emit_cli_stream_log(App& app, std::string_view task_id, platform::Stream stream, std::string_view text);

// "cli-task-progress", also logged. The fraction is clamped to 0..1.
void emit_cli_task_progress(App& app, std::string_view task_id, double fraction, std::string_view message);

// "cli-task-lifecycle".
void emit_cli_task_lifecycle(App& app, std::string_view task_id, TaskStatus status,
                             std::optional<std::int32_t> exit_code = std::nullopt,
                             const std::optional<std::string>& message = std::nullopt);

}  // namespace orbiquill::executor
