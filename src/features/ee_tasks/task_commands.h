// The commands of a project's Earth Engine tasks: the live listing, which also stores the tasks, and the cached one.
#pragma once

#include "app.h"
#include "db/state.h"
#include "features/ee_tasks/detect_gee_task.h"

namespace orbiquill::gee {

// A failure to store the listed tasks only shows in `persist`.
[[nodiscard]] Result<DetectGeeTasksResult> detect_gee_tasks_cmd(App& app, const DetectGeeTasksPayload& payload,
                                                                db::DbState& db);

[[nodiscard]] Result<DetectGeeTasksResult> list_cached_gee_tasks_cmd(const ListCachedGeeTasksPayload& payload,
                                                                     db::DbState& db);

}  // namespace orbiquill::gee
