/*
 * Translates task states between the enum and their texts, and describes the task summary for
 * JSON. One table serves the name lookup, the parser and the schema's variants, so a state added
 * there reaches all three. Older names are accepted when parsing, while the lookup gives only the
 * current ones.
 */
#include "services/dashboard/gee/task_records.h"

#include <algorithm>

#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_gee_task";

struct StateNames {
    GeeTaskState state;
    std::string_view name;
    std::optional<std::string_view> older_name;
};

// gee_task_state_name uses the row it finds without a check for a miss, so a state passed to it
// must have a row here.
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

GeeTaskState parse_gee_task_state(std::string_view text) {
    // Text such as " ready " becomes "READY" here and then matches the older name of Pending.
    const std::string wanted = text::to_ascii_upper(text::trim(text));
    for (const auto& [state, name, older_name] : kStates) {
        // An empty optional equals no string, so a row without an older name matches by its
        // current name alone, even when the text is empty.
        if (wanted == name || wanted == older_name) return state;
    }
    // Unrecognised or empty text is not an error; it becomes Unknown.
    return GeeTaskState::Unknown;
}

void describe(json::EnumSchema<GeeTaskState>& schema) {
    schema.named("GeeTaskState", kModule,
                 "官方 OperationMetadata.state（REST LRO）。\n\n"
                 "参考：`PENDING` / `RUNNING` / `CANCELLING` / `SUCCEEDED` / `FAILED` / `CANCELLED`");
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

}  // namespace orbiquill::gee
