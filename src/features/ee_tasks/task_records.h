// Earth Engine tasks as the interface and the local task table know them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.h"

namespace orbiquill::gee {

enum class GeeTaskState : std::uint8_t { Pending, Running, Cancelling, Succeeded, Failed, Cancelled, Unknown };

// The name in JSON and in the task table, such as "PENDING".
std::string_view gee_task_state_name(GeeTaskState state);
// Reads those names and the API's older ones, in any letter case; everything else is Unknown.
GeeTaskState parse_gee_task_state(std::string_view text);

enum class GeeTaskListScope {
    Active,  // only pending, running and cancelling tasks
    All,
};

struct RawGeeOperation;

struct GeeTaskSummary {
    std::string name;  // projects/{id}/operations/{operation_id}
    std::string operation_id;
    std::optional<std::string> description;
    std::optional<std::string> task_type;
    GeeTaskState state = GeeTaskState::Unknown;
    std::string state_raw;  // as the API gave it
    double progress = 0;
    std::optional<std::string> create_time;
    std::optional<std::string> update_time;
    std::optional<std::string> start_time;
    std::optional<std::string> end_time;
    std::optional<double> batch_eecu_usage_seconds;
    std::vector<std::string> destination_uris;
    bool done = false;
    std::optional<std::int32_t> error_code;
    std::optional<std::string> error_message;

    // Nothing when the operation has no usable name (gee_operations.h).
    static std::optional<GeeTaskSummary> from_operation(const RawGeeOperation& operation);

    bool operator==(const GeeTaskSummary&) const = default;
};

// Pending, running and cancelling.
bool is_active(GeeTaskState state);

// The receipt of storing a listing in the local task table.
struct GeeTaskPersistResult {
    bool ok = false;
    std::uint32_t upserted = 0;
    std::uint32_t archived = 0;
    std::optional<std::string> message;  // why it failed, or "cache" on an answer from the table

    bool operator==(const GeeTaskPersistResult&) const = default;
};

// One listing of a project's tasks.
struct DetectGeeTasksResult {
    std::string project_id;
    std::optional<std::string> account;
    GeeTaskListScope scope = GeeTaskListScope::Active;
    std::vector<GeeTaskSummary> tasks;  // already filtered by the scope
    std::uint32_t active_count = 0;
    std::uint64_t recommended_poll_interval_ms = 0;
    GeeTaskPersistResult persist;
    // Not written: the live listing stopped at its page limit, so tasks beyond it may still be open.
    bool truncated = false;
};

// Sets the count of active tasks and the poll interval that follows from it.
void count_active_gee_tasks(DetectGeeTasksResult& result);

void describe(json::EnumSchema<GeeTaskState>& schema);
void describe(json::EnumSchema<GeeTaskListScope>& schema);
void describe(json::RecordSchema<GeeTaskSummary>& schema);
void describe(json::RecordSchema<GeeTaskPersistResult>& schema);
void describe(json::RecordSchema<DetectGeeTasksResult>& schema);

}  // namespace orbiquill::gee
