// A Cloud project's Earth Engine tasks: listed live from the Earth Engine API (pages, bounded repeats, the scope's
// filter and the task order), stored in the local task table with a receipt, and read back from it without the
// network. Log target "detect_gee_task".
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "db/state.h"
#include "error/app_error.h"
#include "features/ee_tasks/task_records.h"
#include "features/ee_tasks/task_store.h"

namespace orbiquill::gee {

inline constexpr const char* kTaskLogTarget = "detect_gee_task";
inline constexpr std::size_t kTaskPageSize = 50;
inline constexpr std::size_t kMaxTaskPages = 40;
inline constexpr int kTaskPageAttempts = 4;
inline constexpr std::chrono::milliseconds kFirstTaskRetryWait{400};  // doubled after each attempt
inline constexpr std::chrono::milliseconds kTaskPagePause{80};

struct DetectGeeTasksPayload {
    std::string project_id;
    GeeTaskListScope scope = GeeTaskListScope::Active;
};
void describe(json::RecordSchema<DetectGeeTasksPayload>& schema);

struct ListCachedGeeTasksPayload {
    std::string project_id;
};
void describe(json::RecordSchema<ListCachedGeeTasksPayload>& schema);

// Blocking. Fails as a whole when any page fails; `persist` keeps its default. `stop` ends a wait between requests.
[[nodiscard]] Result<DetectGeeTasksResult> detect_gee_tasks(const std::string& project_id, GeeTaskListScope scope,
                                                            std::stop_token stop = {});

// Fills in the receipt from the outcome of storing the result, and logs it.
void record_gee_task_persist(DetectGeeTasksResult& result, const Result<db::GeeTaskUpsertCounts>& stored);

// The stored tasks that are not archived, in their stored order, as a result of the scope "all".
[[nodiscard]] Result<DetectGeeTasksResult> list_cached_gee_tasks(db::Connection& connection,
                                                                 const ListCachedGeeTasksPayload& payload);

// Both under the database's lock.
[[nodiscard]] Result<db::GeeTaskUpsertCounts> save_detected_gee_tasks_in_db(db::DbState& db,
                                                                            const DetectGeeTasksResult& result);
[[nodiscard]] Result<DetectGeeTasksResult> list_cached_gee_tasks_in_db(db::DbState& db,
                                                                       const ListCachedGeeTasksPayload& payload);

}  // namespace orbiquill::gee
