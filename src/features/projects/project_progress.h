// The progress of a project task: monotonic, at most one event per 80 ms unless it grows, and a task-log line for
// each growth.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "app.h"

namespace orbiquill::gee {

class ProjectTaskContext {
public:
    ProjectTaskContext(App& app, std::string task_id);

    App& app() const { return *app_; }
    const std::string& task_id() const { return task_id_; }
    // The highest fraction reported so far.
    double highest() const { return static_cast<double>(highest_.load()) / 10000.0; }

private:
    friend void report_project_progress(ProjectTaskContext& context, double fraction, const std::string& message,
                                        void (*log_line)(ProjectTaskContext&, const std::string&));

    App* app_;
    std::string task_id_;
    std::atomic<std::uint64_t> highest_{0};  // in ten-thousandths
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_emission_;
};

// The rules of every project task's reporter; `log_line` writes the task-log line of a growth.
void report_project_progress(ProjectTaskContext& context, double fraction, const std::string& message,
                             void (*log_line)(ProjectTaskContext&, const std::string&));
void report_create_project_progress(ProjectTaskContext& context, double fraction, const std::string& message);
// Logged as "[{task}][create] {text}" and sent as a "cli-stream-log" line.
void emit_add_projects_log_line(ProjectTaskContext& context, const std::string& text);

// The fraction of one pass of a waiting loop: the highest so far within the stage, lifted by 0.004, capped.
double waiting_fraction(const ProjectTaskContext& context, double floor, double ceiling);

}  // namespace orbiquill::gee
