/*
 * Turns the steps of a deletion into task progress events and log lines. The band, process and
 * purge helpers each work out a fraction and pass it to report_delete_progress, which alone
 * updates the reporter's state. That state is an atomic high-water mark and the time of the last
 * report, the latter guarded by the mutex. A report that raises the mark goes out at once and is
 * logged; others are subject to the throttle and are not logged.
 */
#include "features/environments/delete_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "executor/events.h"
#include "executor/log.h"
#include "logs/log.h"
#include "runtime/clock.h"

namespace orbiquill::conda {
namespace {

constexpr std::chrono::milliseconds kThrottle{80};
constexpr double kScale = 10000.0;

// 0.18 becomes 1800. The result is at least 1, so even a first report of 0 lies above the initial
// mark of 0 and counts as a rise.
std::uint64_t to_units(double fraction) {
    const double scaled = std::round(fraction * kScale);
    if (scaled >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(scaled), 1);
}

}  // namespace

DeleteProgressReporter::DeleteProgressReporter(App* app, std::string task_id)
    : app_(app), task_id_(std::move(task_id)), last_report_(current_clock().steady_now() - kThrottle) {}

double DeleteProgressReporter::highest() const {
    return static_cast<double>(highest_.load()) / kScale;
}

bool DeleteProgressReporter::throttled(std::chrono::steady_clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    return now - last_report_ < kThrottle;
}

void report_delete_progress(DeleteProgressReporter& reporter, double fraction, std::string_view message) {
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    const auto units = to_units(clamped);
    auto previous = reporter.highest_.load();
    // A failed exchange reloads `previous`, so the loop ends either with this value stored or with
    // another thread's equal or higher mark. On success `previous` keeps the old mark, which is
    // how `rose` tells the two apart.
    while (previous < units && !reporter.highest_.compare_exchange_weak(previous, units)) {
    }
    const bool rose = previous < units;
    const auto now = current_clock().steady_now();
    if (!rose && reporter.throttled(now)) return;
    {
        const std::lock_guard lock(reporter.mutex_);
        reporter.last_report_ = now;
    }
    if (reporter.app_) executor::emit_cli_task_progress(*reporter.app_, reporter.task_id_, clamped, message);
    if (rose) emit_delete_log_line(reporter, fmt::format("{:.0f}% — {}", clamped * 100, message));
}

void report_band_step(DeleteProgressReporter& reporter, std::string_view message, double lower, double upper) {
    // In the band 0.22 to 0.299, a mark of 0.22 gives 0.224, and 0.297 gives 0.299 instead of
    // 0.301.
    const double fraction = std::max(std::min(std::max(reporter.highest(), lower) + 0.004, upper), lower);
    report_delete_progress(reporter, fraction, message);
}

void report_cleaning_processes(DeleteProgressReporter& reporter) {
    report_band_step(reporter, "cleaningProcesses", 0.22, 0.299);
}

void report_purge_tick(DeleteProgressReporter& reporter, std::uint64_t& counter, double lower, double upper) {
    // Stops at the largest value instead of wrapping to 0.
    if (counter < std::numeric_limits<std::uint64_t>::max()) ++counter;
    const std::uint64_t n = counter;
    if (reporter.throttled(current_clock().steady_now()) && n % 6 != 0) return;
    const double count = static_cast<double>(n);
    // The total is unknown, so the curve flattens as items add up. In the band 0.42 to 0.9, 40
    // items give 0.42 + 0.48 × 0.92 × 0.5 = 0.6408, and no count gets past 0.8616. A band narrower
    // than 0.01 is treated as 0.01 wide.
    const double fraction = lower + std::max(upper - lower, 0.01) * 0.92 * (1.0 - 1.0 / (count / 40.0 + 1.0));
    report_delete_progress(reporter, fraction, fmt::format("正在清理文件…（已处理 {} 项）", n));
}

void emit_delete_log_line(const DeleteProgressReporter& reporter, std::string_view text) {
    logs::info(executor::kTaskLogTarget, "[{}][delete] {}", reporter.task_id(), text);
    if (reporter.app())
        executor::emit_cli_stream_log(*reporter.app(), reporter.task_id(), platform::Stream::Stdout, text);
}

}  // namespace orbiquill::conda
