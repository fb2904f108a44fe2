/*
 * Holds the rules on task states that the listing and the table share, and the JSON shapes of the
 * records sent to the interface. One table of names serves both directions: a state is written
 * under its current name, while reading also accepts an older one. Whether a state is active
 * follows from its place in the enum, and from that come the active count and the suggested poll
 * interval. The count has to be taken after the task list is filled, since it is not updated by
 * itself.
 */
#include "features/ee_tasks/task_records.h"

#include <algorithm>

#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_gee_task";
constexpr std::uint64_t kActivePollIntervalMs = 5000;

struct StateNames {
    GeeTaskState state;
    std::string_view name;
    // Accepted when reading and never written; empty for a state that has just one name.
    std::optional<std::string_view> older_name;
};

// Every value of GeeTaskState needs a row here, because gee_task_state_name uses the search result
// without checking that something was found.
constexpr StateNames kStates[] = {
    {GeeTaskState::Pending, "PENDING", "READY"},
    {GeeTaskState::Running, "RUNNING"},
    {GeeTaskState::Cancelling, "CANCELLING", "CANCEL_REQUESTED"},
    {GeeTaskState::Succeeded, "SUCCEEDED", "COMPLETED"},
    {GeeTaskState::Failed, "FAILED"},
    {GeeTaskState::Cancelled, "CANCELLED"},
    {GeeTaskState::Unknown, "UNKNOWN"},
};

}  // namespace

std::string_view gee_task_state_name(GeeTaskState state) {
    return std::ranges::find(kStates, state, &StateNames::state)->name;
}

// Blanks around the text and its letter case do not matter: " ready " becomes "READY", which
// matches the older name of Pending.
GeeTaskState parse_gee_task_state(std::string_view text) {
    const std::string wanted = text::to_ascii_upper(text::trim(text));
    for (const auto& [state, name, older_name] : kStates) {
        // An empty older_name equals no text, not even the empty one, so blank input falls through
        // to Unknown.
        if (wanted == name || wanted == older_name) return state;
    }
    return GeeTaskState::Unknown;
}

bool is_active(GeeTaskState state) {
    // Relies on the enum's order: Pending, Running and Cancelling (0 to 2) stand before Succeeded
    // (3). A new state must be placed on the proper side of Succeeded; Unknown comes last and so
    // is not active.
    return static_cast<int>(state) < static_cast<int>(GeeTaskState::Succeeded);
}

// Both fields are overwritten from the current tasks: with two running and one failed the count is
// 2 and the interval 5000, with just the failed one both are 0.
void count_active_gee_tasks(DetectGeeTasksResult& result) {
    result.active_count = static_cast<std::uint32_t>(
        std::ranges::count_if(result.tasks, [](const GeeTaskSummary& task) { return is_active(task.state); }));
    result.recommended_poll_interval_ms = result.active_count > 0 ? kActivePollIntervalMs : 0;
}

void describe(json::EnumSchema<GeeTaskState>& schema) {
    schema.named("GeeTaskState", kModule,
                 "官方 OperationMetadata.state（REST LRO）。\n\n"
                 "参考：`PENDING` / `RUNNING` / `CANCELLING` / `SUCCEEDED` / `FAILED` / `CANCELLED`");
    // Registers the current names alone, so JSON carries "PENDING" even where the API said
    // "READY"; the API's own word is kept in stateRaw.
    for (const auto& names : kStates) schema.variant(std::string(names.name), names.state);
}

void describe(json::RecordSchema<GeeTaskSummary>& schema) {
    using T = GeeTaskSummary;
    schema.named("GeeTaskSummary", kModule, "归一化后的任务摘要（给前端列表用）。");
    schema.field("name", &T::name, "完整资源名，如 `projects/{id}/operations/{op}`。");
    schema.field("operationId", &T::operation_id, "操作 ID（资源名末段）。");
    schema.field("description", &T::description);
    schema.field("taskType", &T::task_type, "任务类型，如 `EXPORT_IMAGE`。");
    schema.field("state", &T::state);
    schema.field("stateRaw", &T::state_raw, "API 原始 state 字符串。");
    schema.field("progress", &T::progress, "`[0, 1]`；缺失时按状态推定。");
    schema.field("createTime", &T::create_time);
    schema.field("updateTime", &T::update_time);
    schema.field("startTime", &T::start_time);
    schema.field("endTime", &T::end_time);
    schema.field("batchEecuUsageSeconds", &T::batch_eecu_usage_seconds);
    schema.field("destinationUris", &T::destination_uris);
    schema.field("done", &T::done);
    schema.field("errorCode", &T::error_code);
    schema.field("errorMessage", &T::error_message);
}

void describe(json::EnumSchema<GeeTaskListScope>& schema) {
    schema.named("GeeTaskListScope", kModule, "列表范围。");
    schema.variant("active", GeeTaskListScope::Active);
    schema.variant("all", GeeTaskListScope::All);
}

void describe(json::RecordSchema<GeeTaskPersistResult>& schema) {
    using T = GeeTaskPersistResult;
    schema.named("GeeTaskPersistResult", kModule, "探测结果写入本地库的回执，供前端校验是否落盘成功。");
    schema.field("ok", &T::ok, "是否已成功 upsert 到 SQLite。");
    schema.field("upserted", &T::upserted);
    schema.field("archived", &T::archived);
    schema.field("message", &T::message, "失败原因（仅 `ok == false` 时有值）。");
}

void describe(json::RecordSchema<DetectGeeTasksResult>& schema) {
    using T = DetectGeeTasksResult;
    schema.named("DetectGeeTasksResult", kModule, "探测结果。");
    schema.field("projectId", &T::project_id);
    schema.field("account", &T::account);
    schema.field("scope", &T::scope);
    schema.field("tasks", &T::tasks);
    schema.field("activeCount", &T::active_count, "活跃任务数量（含 CANCELLING）。");
    schema.field("recommendedPollIntervalMs", &T::recommended_poll_interval_ms,
                 "建议前端下次轮询间隔（毫秒）；`0` 表示无需继续轮询。");
    schema.field("persist", &T::persist, "本地 `gee_tasks` 落盘回执（由 command 层填充）。").defaulted();
}

}  // namespace orbiquill::gee
