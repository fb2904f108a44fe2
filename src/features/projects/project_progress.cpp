/*
 * Turns a task's fractions into CLI progress events and log lines. A report is clamped and
 * compared with the highest level held in the context, and is dropped if it neither raises that
 * level nor comes at least 80 ms after the last event. A raise also writes a log line through the
 * caller's callback.
 */
#include "features/projects/project_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "executor/events.h"
#include "logs/log.h"
#include "runtime/clock.h"

namespace orbiquill::gee {
namespace {

constexpr std::chrono::milliseconds kThrottle{80};

}  // namespace

ProjectTaskContext::ProjectTaskContext(App& app, std::string task_id)
    : app_(&app), task_id_(std::move(task_id)), last_emission_(current_clock().steady_now() - kThrottle) {}

void report_project_progress(ProjectTaskContext& context, double fraction, const std::string& message,
                             void (*log_line)(ProjectTaskContext&, const std::string&)) {
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // The minimum of 1 makes a first report of 0 count as growth over the initial 0.
    const auto level = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(clamped * 10000.0)));
    auto previous = context.highest_.load();
    // A failed exchange reloads previous, so grew holds only for a call that raised the level
    // itself.
    while (previous < level && !context.highest_.compare_exchange_weak(previous, level)) {
    }
    const bool grew = previous < level;
    {
        const std::lock_guard lock(context.mutex_);
        const auto now = current_clock().steady_now();
        if (!grew && now - context.last_emission_ < kThrottle) return;
        context.last_emission_ = now;
    }
    executor::emit_cli_task_progress(context.app(), context.task_id(), clamped, message);
    if (grew) log_line(context, fmt::format("{:.0f}% — {}", clamped * 100.0, message));
}

void report_create_project_progress(ProjectTaskContext& context, double fraction, const std::string& message) {
    report_project_progress(context, fraction, message, emit_add_projects_log_line);
}

void emit_add_projects_log_line(ProjectTaskContext& context, const std::string& text) {
    logs::info("add_projects", "[{}][create] {}", context.task_id(), text);
    executor::emit_cli_stream_log(context.app(), context.task_id(), platform::Stream::Stdout, text);
}

// With highest 0.30, floor 0.20 and ceiling 0.50 this gives 0.304; later passes stop at 0.50.
double waiting_fraction(const ProjectTaskContext& context, double floor, double ceiling) {
    return std::max(std::min(std::max(context.highest(), floor) + 0.004, ceiling), floor);
}

}  // namespace orbiquill::gee
