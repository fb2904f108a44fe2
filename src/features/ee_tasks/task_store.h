// The table gee_tasks: every Earth Engine task ever seen, by project. Project ids are matched in any letter case.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "features/ee_tasks/task_migration_row.h"
#include "features/ee_tasks/task_records.h"

namespace orbiquill::db {

struct GeeTaskUpsertCounts {
    std::size_t upserted = 0;
    std::size_t archived = 0;

    bool operator==(const GeeTaskUpsertCounts&) const = default;
};

// Stores one listing, whole or not at all. A listing of the active scope also archives the project's open tasks that
// it no longer holds, unless it was cut short at its page limit; a task that is seen again leaves the archive.
[[nodiscard]] Result<GeeTaskUpsertCounts> upsert_gee_tasks(Connection& connection,
                                                           const gee::DetectGeeTasksResult& result);

// Adds the rows that the table lacks, all of them or none: a row whose (project, operation) is stored already, the
// project in any letter case, is left as it is. The keys and the state are trimmed, a blank account or payload is
// stored as NULL, and every other column as the row holds it. Returns how many rows were added.
[[nodiscard]] Result<std::size_t> insert_missing_gee_task_rows(Connection& connection,
                                                               const std::vector<GeeTaskMigrationRow>& rows);

// The project's tasks that are not archived: newest first, those without a creation time last.
[[nodiscard]] Result<std::vector<gee::GeeTaskSummary>> list_gee_task_rows(Connection& connection,
                                                                          std::string_view project_id);

// Every row, archived or not: by project, then oldest first, those without a creation time last.
[[nodiscard]] Result<std::vector<GeeTaskMigrationRow>> list_all_gee_task_rows(Connection& connection);

}  // namespace orbiquill::db
