/*
 * Runs a task's command steps one after another, each as a child process, and stops at the first
 * failure. A monitor yields each step's lines and its end; the lines are masked, logged and
 * emitted in batches, and the end becomes a StepResult. A failed step has its leftover paths
 * cleaned up before the task's closing event goes out. The registration supplies the stop token
 * and is released only after the steps have ended and their events have been emitted.
 */
#include "executor/engine.h"

#include "executor/events.h"
#include "executor/log.h"
#include "executor/progress.h"
#include "executor/step_monitor.h"
#include "logs/crash.h"
#include "logs/redact.h"
#include "util/text.h"

namespace orbiquill::executor {
namespace {

using platform::Stream;

// Lines held before they are emitted; any event other than a line flushes a smaller batch.
constexpr std::size_t kBatchSize = 24;
// The code in the error of a child that a signal ended.
constexpr std::int32_t kNoExitCode = -1;

// The exit code is kept apart from the error because it can be absent: a child ended by a signal
// has -1 inside the error but no code here, and so none in the lifecycle event.
struct StepFailure {
    AppError error;
    std::optional<std::int32_t> exit_code;
};
using StepResult = tl::expected<void, StepFailure>;

tl::unexpected<StepFailure> step_failure(AppError error, std::optional<std::int32_t> exit_code = std::nullopt) {
    return tl::unexpected(StepFailure{std::move(error), exit_code});
}

std::string command_text(const CliCommandSpec& step) {
    return display(step.program) + ' ' + text::debug_list(step.args);
}

// Logs a step's lines as they arrive and emits them in batches, each after the progress that it stands for.
class StepOutput {
public:
    StepOutput(App& app, const CliCommandSpec& step) : app_(app), step_(step) { pending_.reserve(kBatchSize); }

    // The line is masked once, for the log and the events alike.
    void add(OutputLine line) {
        // The stream's number is the index, so the two streams must be numbered 0 and 1.
        auto& redactor = redactors_[static_cast<std::size_t>(line.stream)];
        line.text = redactor.redact(std::move(line.text));
        logs::info(kTaskLogTarget, "[{}][{}] {}", step_.task_id, stream_name(line.stream), line.text);
        pending_.push_back(std::move(line));
        if (pending_.size() == kBatchSize) flush();
    }

    void flush() {
        for (const auto& line : pending_) {
            const auto fraction = step_.parse_progress ? parse_micromamba_progress(line.text) : std::nullopt;
            // A line's progress is emitted only when it raises the mark. The mark belongs to this
            // object, so each step starts with a new one.
            if (fraction && high_water_mark_.raise(*fraction)) {
                emit_cli_task_progress(app_, step_.task_id, *fraction, text::trim(line.text));
            }
            emit_cli_stream_log(app_, step_.task_id, line.stream, line.text);
        }
        pending_.clear();
    }

private:
    App& app_;
    const CliCommandSpec& step_;
    std::vector<OutputLine> pending_;
    std::array<logs::LineRedactor, 2> redactors_;  // one per stream
    ProgressHighWaterMark high_water_mark_;
};

// Empties what the monitor still holds of one stream after the child has exited. Each line is
// flushed at once, so nothing stays pending when the step is judged.
void forward_stream_lines(StepMonitor& monitor, Stream stream, StepOutput& output) {
    while (auto line = monitor.drain(stream)) {
        output.add(std::move(*line));
        output.flush();
    }
}

// An unreadable status is an Io error without a code. Exit code 3 gives a CliExecution error with
// 3 in both places.
StepResult judge_exit(const IoResult<platform::ExitStatus>& status) {
    if (!status) return step_failure(AppError::from_io_error(status.error()));
    if (status->success()) return {};
    const auto code = status->code.value_or(kNoExitCode);
    return step_failure(AppError::cli_execution(code, fmt::format("命令返回非零退出状态 (code={})", code)),
                        status->code);
}

// Loops until the step is cancelled, times out or exits; any other event just flushes the pending
// lines and waits again.
StepResult follow_child(App& app, const CliCommandSpec& step, StepMonitor& monitor) {
    StepOutput output(app, step);
    while (true) {
        auto event = monitor.next();
        if (auto* line = std::get_if<OutputLine>(&event)) {
            output.add(std::move(*line));
            continue;
        }
        // Comes before every ending, so that lines already received are emitted ahead of the
        // task's closing event.
        output.flush();
        if (std::holds_alternative<StepMonitor::Cancelled>(event)) {
            logs::warn(kLogTarget, "取消任务 [{}]，终止进程组", step.task_id);
            monitor.kill_child_process();
            return step_failure(AppError::task_cancelled(step.task_id));
        }
        if (std::holds_alternative<StepMonitor::TimedOut>(event)) {
            logs::warn(kLogTarget, "任务 [{}] 超时，终止进程组", step.task_id);
            monitor.kill_child_process();
            return step_failure(AppError::task_timeout(step.task_id));
        }
        if (const auto* exited = std::get_if<StepMonitor::Exited>(&event)) {
            forward_stream_lines(monitor, Stream::Stdout, output);
            forward_stream_lines(monitor, Stream::Stderr, output);
            return judge_exit(exited->status);
        }
    }
}

// The catch covers the whole body, so an exception becomes an ordinary failure and still passes
// through report_failure, with its cleanup and closing event.
StepResult run_step(App& app, const CliCommandSpec& step, std::stop_token cancellation) try {
    logs::info(kLogTarget, "启动任务 [{}]: {}", step.task_id, command_text(step));
    // Made anew for each step: a sequence has no common time limit here.
    const Deadline deadline(step.timeout);
    const auto child = platform::ChildProcess::spawn(
        {.program = step.program, .args = step.args, .env = step.env, .cwd = step.cwd, .held_lock = step.held_lock});
    if (!child) return step_failure(AppError::from_io_error(child.error()));
    // Declared after the child that it watches, so it is destroyed first.
    StepMonitor monitor(**child, std::move(cancellation), deadline);
    return follow_child(app, step, monitor);
} catch (...) {
    return step_failure(AppError::other("任务异常终止: " + logs::current_exception_reason()));
}

// Cleans up before emitting, so that whoever reacts to the event finds the removal already
// attempted. Only the failing step's paths are treated; those of earlier steps stay.
AppError report_failure(App& app, const CliCommandSpec& step, const StepFailure& failure) {
    const auto status = status_of(failure.error);
    cleanup_residual_paths(step.cleanup_paths, status_name(status));
    emit_cli_task_lifecycle(app, step.task_id, status, failure.exit_code, message_of(failure.error));
    if (status == TaskStatus::Failed) {
        logs::error(kLogTarget, "任务 [{}] 失败: {}", step.task_id, failure.error.fmt_display());
    }
    return failure.error;
}

// Needs at least one step. The first step's id names the whole task, while output events use each
// step's own, so all steps should carry the same id.
Result<std::int32_t> run_steps(App& app, std::span<const CliCommandSpec> steps, const std::stop_token& cancellation) {
    const auto& task_id = steps.front().task_id;
    emit_cli_task_lifecycle(app, task_id, TaskStatus::Started, std::nullopt, command_text(steps.front()));
    emit_cli_task_progress(app, task_id, 0.02, "任务已启动");

    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Checked before every step, the first included, so a stop requested between two steps
        // starts no further child.
        if (cancellation.stop_requested()) {
            return fail(report_failure(app, steps[i], {AppError::task_cancelled(task_id)}));
        }
        if (i > 0) {
            // Entering the second step reports 0.50 and the third 0.52.
            emit_cli_task_progress(app, task_id, 0.48 + 0.02 * static_cast<double>(i),
                                   fmt::format("进入阶段 {}/{}…", i + 1, steps.size()));
        }
        const auto done = run_step(app, steps[i], cancellation);
        if (!done) return fail(report_failure(app, steps[i], done.error()));
    }

    constexpr std::int32_t kSuccess = 0;
    // A sequence of several steps, or a step marked caller_finishes, gets neither full progress
    // nor a Finished event here; only the log line and the returned 0 tell of its success.
    if (steps.size() == 1 && !steps.front().caller_finishes) {
        emit_cli_task_progress(app, task_id, 1.0, "任务完成");
        emit_cli_task_lifecycle(app, task_id, TaskStatus::Finished, kSuccess);
    }
    logs::info(kLogTarget, "任务 [{}] 完成，退出码 {}", task_id, kSuccess);
    return kSuccess;
}

}  // namespace

// An empty sequence fails before any event is emitted and without touching the registration.
// Otherwise the task is unregistered after success and failure alike.
Result<std::int32_t> run_cli_sequence(App& app, std::span<const CliCommandSpec> steps,
                                      TaskRegistrationGuard& registration) {
    if (steps.empty()) return fail(AppError::other("引擎序列步骤为空"));
    auto result = run_steps(app, steps, registration.stop_token());
    registration.unregister();
    return result;
}

// Works through all the paths even when one cannot be removed; failures are only logged. A path
// whose existence cannot be determined is skipped like a missing one. The label serves the log
// text alone.
void cleanup_residual_paths(std::span<const fs::path> paths, std::string_view label) {
    for (const auto& path : paths) {
        std::error_code ignored;
        if (!fs::exists(path, ignored)) continue;
        if (const auto removed = remove_directory_tree(path)) {
            logs::warn(kLogTarget, "已清理残留路径 ({}): {}", label, display(path));
        } else {
            logs::error(kLogTarget, "清理残留路径失败 ({}) {}: {}", label, display(path), removed.error().message());
        }
    }
}

}  // namespace orbiquill::executor
