#include "executor/events.h"

#include <algorithm>
#include <array>

#include "executor/log.h"
#include "json/codec.h"
#include "logs/redact.h"

namespace orbiquill::executor {

std::string_view status_name(TaskStatus status) {
    constexpr std::array<std::string_view, 5> kNames{"started", "finished", "cancelled", "timeout", "failed"};
    return kNames[static_cast<std::size_t>(status)];
}

TaskStatus status_of(const AppError& error) {
    switch (error.kind()) {
        case AppError::Kind::TaskCancelled: return TaskStatus::Cancelled;
        case AppError::Kind::TaskTimeout: return TaskStatus::Timeout;
        default: return TaskStatus::Failed;
    }
}

std::string message_of(const AppError& error) {
    switch (status_of(error)) {
        case TaskStatus::Cancelled: return "用户取消";
        case TaskStatus::Timeout: return "执行超时";
        default: return error.fmt_display();
    }
}

std::string_view stream_name(platform::Stream stream) {
    return stream == platform::Stream::Stdout ? "stdout" : "stderr";
}

void emit_cli_stream_log(App& app, std::string_view task_id, platform::Stream stream, std::string_view text) {
    std::ignore = app.emit("cli-stream-log",
                           Json::object_t{{"task_id", task_id}, {"stream_type", stream_name(stream)}, {"text", text}});
}

void emit_cli_task_progress(App& app, std::string_view task_id, double fraction, std::string_view message) {
    const double progress = std::clamp(fraction, 0.0, 1.0);
    logs::info(kTaskLogTarget, "[{}] progress={:.0f}% — {}", task_id, progress * 100, message);
    std::ignore = app.emit("cli-task-progress", {{"taskId", task_id}, {"progress", progress}, {"message", message}});
}

void emit_cli_task_lifecycle(App& app, std::string_view task_id, TaskStatus status,
                             std::optional<std::int32_t> exit_code, const std::optional<std::string>& message) {
    // A started task's message is its command line, which may carry a token as the logs' copy of it does.
    const auto masked = message ? std::optional(logs::redact_secrets(*message)) : std::nullopt;
    std::ignore = app.emit("cli-task-lifecycle", {{"task_id", task_id},
                                                  {"status", status_name(status)},
                                                  {"exit_code", json::encode(exit_code)},
                                                  {"message", json::encode(masked)}});
}

}  // namespace orbiquill::executor
