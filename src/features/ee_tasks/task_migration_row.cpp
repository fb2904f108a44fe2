/*
 * Ties the columns of a stored task row to their JSON keys, so that a row can be written to a
 * package and read back without loss of its timestamps, archive mark or stored payload.
 */
#include "features/ee_tasks/task_migration_row.h"

#include "json/codec.h"

namespace orbiquill::db {

void describe(json::RecordSchema<GeeTaskMigrationRow>& schema) {
    using T = GeeTaskMigrationRow;
    schema.named("GeeTaskMigrationRow", "orbiquill_lib::db::gee");
    schema.field("projectId", &T::project_id);
    schema.field("operationId", &T::operation_id);
    schema.field("name", &T::name);
    schema.field("description", &T::description);
    schema.field("taskType", &T::task_type);
    schema.field("state", &T::state);
    schema.field("stateRaw", &T::state_raw);
    schema.field("progress", &T::progress);
    schema.field("done", &T::done);
    schema.field("createTime", &T::create_time);
    schema.field("updateTime", &T::update_time);
    schema.field("startTime", &T::start_time);
    schema.field("endTime", &T::end_time);
    schema.field("batchEecuUsageSeconds", &T::batch_eecu_usage_seconds);
    // This column is already JSON text, so the package holds it as a string with JSON inside and
    // not as a nested array.
    schema.field("destinationUrisJson", &T::destination_uris_json);
    schema.field("errorCode", &T::error_code);
    schema.field("errorMessage", &T::error_message);
    schema.field("account", &T::account);
    schema.field("firstSeenAtMs", &T::first_seen_at_ms);
    schema.field("lastSeenAtMs", &T::last_seen_at_ms);
    schema.field("lastSyncedAtMs", &T::last_synced_at_ms);
    schema.field("archivedAtMs", &T::archived_at_ms);
    schema.field("rawPayloadJson", &T::raw_payload_json);
    // A row given as an array has no keys to match, so the order of the field calls above is part
    // of the format.
    schema.also_read_from_array();
}

}  // namespace orbiquill::db
