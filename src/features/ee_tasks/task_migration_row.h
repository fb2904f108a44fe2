// A whole row of the Earth Engine task table, as a machine-change package carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/fwd.h"

namespace orbiquill::db {

// Columns are kept as stored: the state stays text and is not turned into a GeeTaskState, so a
// name this program does not know survives the trip.
struct GeeTaskMigrationRow {
    std::string project_id;
    std::string operation_id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> task_type;
    std::string state;
    std::string state_raw;
    double progress = 0;
    bool done = false;
    std::optional<std::string> create_time;
    std::optional<std::string> update_time;
    std::optional<std::string> start_time;
    std::optional<std::string> end_time;
    std::optional<double> batch_eecu_usage_seconds;
    // A JSON array of strings in text form, passed through without parsing.
    std::string destination_uris_json;
    std::optional<std::int32_t> error_code;
    std::optional<std::string> error_message;
    std::optional<std::string> account;
    std::int64_t first_seen_at_ms = 0;
    std::int64_t last_seen_at_ms = 0;
    std::int64_t last_synced_at_ms = 0;
    // Empty while the task is not archived; the project listing shows just such rows.
    std::optional<std::int64_t> archived_at_ms;
    std::optional<std::string> raw_payload_json;

    // Compares the columns exactly, so letter case and surrounding blanks count.
    bool operator==(const GeeTaskMigrationRow&) const = default;
};

void describe(json::RecordSchema<GeeTaskMigrationRow>& schema);

}  // namespace orbiquill::db
