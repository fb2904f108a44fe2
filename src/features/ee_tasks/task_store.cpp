/*
 * Keeps the task table in step with live listings and moves whole rows in and out for migration.
 * Both writers run in one transaction and check the keys of each row on the way, so one bad row
 * discards the whole batch. A live listing overwrites what is stored and may archive open tasks it
 * lacks, whereas imported rows only fill gaps. The two readers pair a SELECT with a row function,
 * and these must agree on the order of columns.
 */
#include "features/ee_tasks/task_store.h"

#include <algorithm>

#include "db/columns.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::db {
namespace {

// On a conflict first_seen_at_ms is left out of the update, so it keeps the time of the first
// sighting while the other two timestamps move on. An empty account turns into NULL and then
// yields to the stored one through COALESCE, so a listing without an account does not erase it.
// Setting archived_at_ms to NULL brings a task that shows up again back into the listing.
constexpr std::string_view kUpsertTask = R"sql(
INSERT INTO gee_tasks (
    project_id, operation_id, name, description, task_type, state, state_raw, progress, done,
    create_time, update_time, start_time, end_time, batch_eecu_usage_seconds, destination_uris_json,
    error_code, error_message, account, first_seen_at_ms, last_seen_at_ms, last_synced_at_ms, raw_payload_json)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, NULLIF(?18, ''), ?19, ?19, ?19, ?20)
ON CONFLICT (project_id, operation_id) DO UPDATE SET
    name = excluded.name,
    description = excluded.description,
    task_type = excluded.task_type,
    state = excluded.state,
    state_raw = excluded.state_raw,
    progress = excluded.progress,
    done = excluded.done,
    create_time = excluded.create_time,
    update_time = excluded.update_time,
    start_time = excluded.start_time,
    end_time = excluded.end_time,
    batch_eecu_usage_seconds = excluded.batch_eecu_usage_seconds,
    destination_uris_json = excluded.destination_uris_json,
    error_code = excluded.error_code,
    error_message = excluded.error_message,
    account = COALESCE(excluded.account, account),
    last_seen_at_ms = excluded.last_seen_at_ms,
    last_synced_at_ms = excluded.last_synced_at_ms,
    archived_at_ms = NULL,
    raw_payload_json = excluded.raw_payload_json)sql";

// Unlike the statement above, this one takes the three timestamps and the archive mark from the
// row itself, so an imported task keeps its own history.
constexpr std::string_view kInsertMissingRow = R"sql(
INSERT INTO gee_tasks (
    project_id, operation_id, name, description, task_type, state, state_raw, progress, done,
    create_time, update_time, start_time, end_time, batch_eecu_usage_seconds, destination_uris_json,
    error_code, error_message, account, first_seen_at_ms, last_seen_at_ms, last_synced_at_ms, archived_at_ms,
    raw_payload_json)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, NULLIF(?18, ''), ?19, ?20, ?21,
    ?22, NULLIF(?23, ''))
ON CONFLICT (project_id, operation_id) DO NOTHING)sql";

// The ids to spare come as one JSON array, so that their number is not limited by that of the placeholders.
constexpr std::string_view kArchiveUnlisted = R"sql(
UPDATE gee_tasks SET archived_at_ms = ?1, last_synced_at_ms = ?1
WHERE project_id = ?2 AND archived_at_ms IS NULL AND state IN ('PENDING', 'RUNNING', 'CANCELLING')
    AND operation_id NOT IN (SELECT value FROM json_each(?3)))sql";

// The first sort term is 0 for a task with a creation time and 1 for one whose time is NULL or
// empty, which puts the latter at the end. The times are compared as text, and last_seen_at_ms
// decides between equal ones.
constexpr std::string_view kSelectProjectTasks = R"sql(
SELECT name, operation_id, description, task_type, state, state_raw, progress, done,
    create_time, update_time, start_time, end_time, batch_eecu_usage_seconds, destination_uris_json,
    error_code, error_message
FROM gee_tasks
WHERE project_id = ?1 AND archived_at_ms IS NULL
ORDER BY COALESCE(create_time, '') = '', create_time DESC, last_seen_at_ms DESC)sql";

// The operation id as last sort term settles equal creation times, so the same table gives the
// same order on each run.
constexpr std::string_view kSelectAllRows = R"sql(
SELECT project_id, operation_id, name, description, task_type, state, state_raw, progress, done,
    create_time, update_time, start_time, end_time, batch_eecu_usage_seconds, destination_uris_json,
    error_code, error_message, account, first_seen_at_ms, last_seen_at_ms, last_synced_at_ms, archived_at_ms,
    raw_payload_json
FROM gee_tasks
ORDER BY project_id, COALESCE(create_time, '') = '', create_time, operation_id)sql";

// Returns a view into `value`, trimmed but not copied, so the caller's string has to outlive it. A
// blank key is an error that names its column.
Result<std::string_view> required(std::string_view value, const std::string& column) {
    if (text::is_blank(value)) return fail(AppError::database("落盘失败：" + column + " 为空"));
    return text::trim(value);
}

// Reads by position: the arguments of row.read must stay in the order of the columns in
// kSelectProjectTasks.
Result<gee::GeeTaskSummary> read_task(const Row& row) {
    gee::GeeTaskSummary task;
    std::string state;
    std::string destinations;
    OQ_TRY(row.read(task.name, task.operation_id, task.description, task.task_type, state, task.state_raw,
                    task.progress, task.done, task.create_time, task.update_time, task.start_time, task.end_time,
                    task.batch_eecu_usage_seconds, destinations, task.error_code, task.error_message));
    // A state text that matches no known name becomes Unknown and does not fail the listing.
    task.state = gee::parse_gee_task_state(state);
    // Destinations that cannot be parsed leave the list empty, so one damaged column does not hide
    // the task or its neighbours.
    if (auto uris = from_json_column<std::vector<std::string>>(destinations)) task.destination_uris = std::move(*uris);
    return task;
}

// Pairs with kSelectAllRows by position. The state and the destinations stay plain text here, so
// nothing is normalised on export.
Result<GeeTaskMigrationRow> read_gee_task_migration_row(const Row& row) {
    GeeTaskMigrationRow task;
    OQ_TRY(row.read(task.project_id, task.operation_id, task.name, task.description, task.task_type, task.state,
                    task.state_raw, task.progress, task.done, task.create_time, task.update_time, task.start_time,
                    task.end_time, task.batch_eecu_usage_seconds, task.destination_uris_json, task.error_code,
                    task.error_message, task.account, task.first_seen_at_ms, task.last_seen_at_ms,
                    task.last_synced_at_ms, task.archived_at_ms, task.raw_payload_json));
    return task;
}

}  // namespace

// Writes the tasks first and archives afterwards, all under one time stamp. An early return on any
// error leaves the transaction without a commit.
Result<GeeTaskUpsertCounts> upsert_gee_tasks(Connection& connection, const gee::DetectGeeTasksResult& result) {
    const std::int64_t now = current_clock().unix_millis();
    OQ_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
    OQ_TRY_ASSIGN(const auto project_id, required(result.project_id, "project_id"));
    // A missing and a blank account both become the empty text, which the statement reads as "keep
    // the account already stored".
    const std::string_view account = result.account ? text::trim(*result.account) : "";

    OQ_TRY_ASSIGN(auto upsert, connection.prepare(kUpsertTask));
    std::vector<std::string> listed_ids;
    for (const auto& task : result.tasks) {
        OQ_TRY_ASSIGN(const auto operation_id, required(task.operation_id, "operation_id"));
        OQ_TRY_ASSIGN(const auto name, required(task.name, "name"));
        // Holds progress within 0 to 1, so a reported 1.4 is stored as 1.
        const double progress = std::min(non_negative_or_zero(task.progress), 1.0);
        // The values follow the numbered placeholders: the 18th is the account, the 19th fills all
        // three timestamps of a new row, and the 20th is the task summary as JSON, not the API's
        // original answer.
        OQ_TRY(upsert.execute({project_id,
                               operation_id,
                               name,
                               task.description,
                               task.task_type,
                               gee::gee_task_state_name(task.state),
                               task.state_raw,
                               progress,
                               task.done,
                               task.create_time,
                               task.update_time,
                               task.start_time,
                               task.end_time,
                               task.batch_eecu_usage_seconds,
                               to_json_column(task.destination_uris),
                               task.error_code,
                               task.error_message,
                               account,
                               now,
                               to_json_column(task)}));
        // Collects the trimmed id, the same text the row was stored under. With the untrimmed one
        // the archive step would not recognise the row and would archive a task that was just
        // written.
        listed_ids.emplace_back(operation_id);
    }

    // Counts the listed tasks, so an id that occurs twice counts twice although it ends up as one
    // row.
    GeeTaskUpsertCounts counts{.upserted = result.tasks.size()};
    // Absence means something only when the listing covers all open tasks. A listing of every
    // state does not archive at all, and a truncated one may simply not have reached the missing
    // tasks.
    if (result.scope == gee::GeeTaskListScope::Active && !result.truncated) {
        // With a and b stored as running and just b listed, a is archived. An empty listing
        // archives every open task of the project, because no id is in an empty set. Finished
        // tasks stay visible, as the statement touches the three active states only.
        OQ_TRY_ASSIGN(counts.archived,
                      connection.execute(kArchiveUnlisted, {now, project_id, to_json_column(listed_ids)}));
    }
    OQ_TRY(transaction.commit());
    return counts;
}

// Checks the keys of every row, even of one that is stored already, so a blank key anywhere undoes
// the whole import.
Result<std::size_t> insert_missing_gee_task_rows(Connection& connection, const std::vector<GeeTaskMigrationRow>& rows) {
    OQ_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
    OQ_TRY_ASSIGN(auto insert, connection.prepare(kInsertMissingRow));
    std::size_t added = 0;
    for (const auto& row : rows) {
        OQ_TRY_ASSIGN(const auto project_id, required(row.project_id, "project_id"));
        OQ_TRY_ASSIGN(const auto operation_id, required(row.operation_id, "operation_id"));
        OQ_TRY_ASSIGN(const auto name, required(row.name, "name"));
        const std::string_view account = row.account ? text::trim(*row.account) : "";
        // A payload of blanks is reduced to the empty text here so that NULLIF in the statement
        // can turn it into NULL; the account is handled the same way.
        const std::string_view payload = row.raw_payload_json ? text::trim(*row.raw_payload_json) : "";
        // Apart from the trimming, values are bound as they came: progress is not limited to 0 to
        // 1 and the state is not checked against the known names.
        OQ_TRY_ASSIGN(const auto inserted, insert.execute({project_id,
                                                           operation_id,
                                                           name,
                                                           row.description,
                                                           row.task_type,
                                                           text::trim(row.state),
                                                           row.state_raw,
                                                           row.progress,
                                                           row.done,
                                                           row.create_time,
                                                           row.update_time,
                                                           row.start_time,
                                                           row.end_time,
                                                           row.batch_eecu_usage_seconds,
                                                           row.destination_uris_json,
                                                           row.error_code,
                                                           row.error_message,
                                                           account,
                                                           row.first_seen_at_ms,
                                                           row.last_seen_at_ms,
                                                           row.last_synced_at_ms,
                                                           row.archived_at_ms,
                                                           payload}));
        // A row that meets an existing key adds 0. If the batch itself holds a key twice, the
        // first of the two is stored and the second skipped.
        added += inserted;
    }
    OQ_TRY(transaction.commit());
    return added;
}

// A blank project id gives an empty list, while the writers treat it as an error.
Result<std::vector<gee::GeeTaskSummary>> list_gee_task_rows(Connection& connection, std::string_view project_id) {
    if (text::is_blank(project_id)) return {};
    return connection.query(kSelectProjectTasks, {text::trim(project_id)}, read_task);
}

// Archived rows are included together with their mark, so an import elsewhere does not bring them
// back as open tasks.
Result<std::vector<GeeTaskMigrationRow>> list_all_gee_task_rows(Connection& connection) {
    return connection.query(kSelectAllRows, {}, read_gee_task_migration_row);
}

}  // namespace orbiquill::db
