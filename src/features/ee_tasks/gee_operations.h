// Earth Engine's long-running operations as a page of the operations listing delivers them, and how they become the
// tasks of the interface's list: the summary of one operation, the task order and the active filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/ee_tasks/task_records.h"
#include "json/fwd.h"

namespace orbiquill::gee {

struct GcpErrorStatus {
    std::optional<std::int32_t> code;
    std::optional<std::string> message;
};

struct RawOperationMetadata {
    std::optional<std::string> state;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<double> progress;
    std::optional<std::string> create_time;
    std::optional<std::string> update_time;
    std::optional<std::string> start_time;
    std::optional<std::string> end_time;
    std::optional<double> batch_eecu_usage_seconds;
    std::optional<std::vector<std::string>> destination_uris;
};

struct RawGeeOperation {
    std::optional<std::string> name;
    std::optional<RawOperationMetadata> metadata;
    std::optional<bool> done;
    std::optional<GcpErrorStatus> error;
};

struct GeeOperationsResponse {
    std::optional<std::vector<RawGeeOperation>> operations;
    std::optional<std::string> next_page_token;
};

void describe(json::RecordSchema<GcpErrorStatus>& schema);
void describe(json::RecordSchema<RawOperationMetadata>& schema);
void describe(json::RecordSchema<RawGeeOperation>& schema);
void describe(json::RecordSchema<GeeOperationsResponse>& schema);

// Active tasks first, then newer ones (by creation time as text; none counts as the empty text). Below zero when
// `a` comes first.
int compare_gee_tasks(const GeeTaskSummary& a, const GeeTaskSummary& b);
// A stable sort by that order.
void sort_gee_tasks(std::vector<GeeTaskSummary>& tasks);
void retain_active_gee_tasks(std::vector<GeeTaskSummary>& tasks);

}  // namespace orbiquill::gee
