// The progress of a deletion: stage keys whose fraction never falls, reports that raise nothing held to one per
// 80 ms, the creeping band steps, the purge ticker, and the log lines that go with them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "app.h"

namespace orbiquill::conda {

inline constexpr std::string_view kDeleteLogTarget = "delete_conda";

class DeleteProgressReporter {
public:
    // Without an application, reports are only kept and logged. The first report is never held back.
    DeleteProgressReporter(App* app, std::string task_id);

    App* app() const { return app_; }
    const std::string& task_id() const { return task_id_; }
    // The highest fraction reported so far.
    double highest() const;

private:
    friend void report_delete_progress(DeleteProgressReporter&, double, std::string_view);
    friend void report_purge_tick(DeleteProgressReporter&, std::uint64_t&, double, double);

    bool throttled(std::chrono::steady_clock::time_point now) const;

    App* const app_;
    const std::string task_id_;
    std::atomic<std::uint64_t> highest_{0};  // ten-thousandths
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point last_report_;
};

void report_delete_progress(DeleteProgressReporter& reporter, double fraction, std::string_view message);

// Creeps upwards by 0.004 from the highest fraction or `lower`, whichever is larger, and never leaves the band.
void report_band_step(DeleteProgressReporter& reporter, std::string_view message, double lower, double upper);

// "cleaningProcesses", 0.22 to 0.299.
void report_cleaning_processes(DeleteProgressReporter& reporter);

// Counts one removed item; reports every sixth, or when 80 ms have passed, a fraction that nears
// lower + 0.92 × (upper − lower).
void report_purge_tick(DeleteProgressReporter& reporter, std::uint64_t& counter, double lower, double upper);

// Logged and sent as a "cli-stream-log" line of the task.
void emit_delete_log_line(const DeleteProgressReporter& reporter, std::string_view text);

}  // namespace orbiquill::conda
