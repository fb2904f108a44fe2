/*
 * Turns the API's raw operation records into task summaries, filters them and puts them in order.
 * The describe functions tie JSON field names to members; from_operation then fills the gaps in a
 * fixed sequence, where the state text gives the state, the state stands in for a missing done
 * flag, and both stand in for missing progress. The order and the filter rest on the same
 * is_active test, so the tasks that sort first are the ones the filter keeps.
 */
#include "features/ee_tasks/gee_operations.h"

#include <algorithm>
#include <cmath>

#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_gee_task";

// Text that is not blank is returned as it came, with its outer spaces, unlike the name and the
// state, which are trimmed.
std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
    return text && !text::is_blank(*text) ? text : std::nullopt;
}

bool is_terminal(GeeTaskState state) {
    return state == GeeTaskState::Succeeded || state == GeeTaskState::Failed || state == GeeTaskState::Cancelled;
}

// Used when the service sends no usable progress. A failed task without a done flag counts as done
// and gets 1; one that is explicitly not done gets 0.
double derived_progress(GeeTaskState state, bool done) {
    switch (state) {
        case GeeTaskState::Succeeded: return 1;
        case GeeTaskState::Failed:
        case GeeTaskState::Cancelled: return done ? 1 : 0;
        default: return 0;
    }
}

}  // namespace

void describe(json::RecordSchema<GcpErrorStatus>& schema) {
    schema.named("GcpErrorStatus", kModule);
    schema.field("code", &GcpErrorStatus::code);
    schema.field("message", &GcpErrorStatus::message);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<RawOperationMetadata>& schema) {
    using T = RawOperationMetadata;
    schema.named("RawOperationMetadata", kModule);
    schema.field("state", &T::state);
    schema.field("description", &T::description);
    schema.field("type", &T::type);
    schema.field("progress", &T::progress);
    schema.field("createTime", &T::create_time);
    schema.field("updateTime", &T::update_time);
    schema.field("startTime", &T::start_time);
    schema.field("endTime", &T::end_time);
    schema.field("batchEecuUsageSeconds", &T::batch_eecu_usage_seconds);
    schema.field("destinationUris", &T::destination_uris);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<RawGeeOperation>& schema) {
    schema.named("RawGeeOperation", kModule);
    schema.field("name", &RawGeeOperation::name);
    schema.field("metadata", &RawGeeOperation::metadata);
    schema.field("done", &RawGeeOperation::done);
    schema.field("error", &RawGeeOperation::error);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<GeeOperationsResponse>& schema) {
    schema.named("GeeOperationsResponse", kModule);
    schema.field("operations", &GeeOperationsResponse::operations);
    schema.field("nextPageToken", &GeeOperationsResponse::next_page_token);
    schema.also_read_from_array();
}

std::optional<GeeTaskSummary> GeeTaskSummary::from_operation(const RawGeeOperation& operation) {
    if (!operation.name || text::is_blank(*operation.name)) return std::nullopt;
    // An operation without metadata is still listed: the empty record gives it the state text
    // "UNKNOWN" and no times.
    const RawOperationMetadata metadata = operation.metadata.value_or(RawOperationMetadata{});

    GeeTaskSummary task;
    task.name = std::string(text::trim(*operation.name));
    const auto slash = task.name.rfind('/');
    // "projects/p/operations/ABC" gives "ABC". A name without a slash, or with one at its end, is
    // kept whole, so the id is never empty.
    task.operation_id =
        slash == std::string::npos || slash + 1 == task.name.size() ? task.name : task.name.substr(slash + 1);
    task.state_raw = metadata.state && !text::is_blank(*metadata.state) ? std::string(text::trim(*metadata.state))
                                                                        : std::string("UNKNOWN");
    task.state = parse_gee_task_state(task.state_raw);
    // A flag sent by the service wins over the state, even where the two disagree.
    task.done = operation.done.value_or(is_terminal(task.state));
    // The finite test comes first because clamp would let NaN through. A progress of 1.7 becomes
    // 1.
    task.progress = metadata.progress && std::isfinite(*metadata.progress) ? std::clamp(*metadata.progress, 0.0, 1.0)
                                                                           : derived_progress(task.state, task.done);
    task.description = unless_blank(metadata.description);
    task.task_type = unless_blank(metadata.type);
    task.create_time = metadata.create_time;
    task.update_time = metadata.update_time;
    task.start_time = metadata.start_time;
    task.end_time = metadata.end_time;
    task.batch_eecu_usage_seconds = metadata.batch_eecu_usage_seconds;
    task.destination_uris = metadata.destination_uris.value_or(std::vector<std::string>{});
    // The code is kept even when the message is blank.
    if (operation.error) {
        task.error_code = operation.error->code;
        task.error_message = unless_blank(operation.error->message);
    }
    return task;
}

// Negative puts `a` first: active tasks before the others, then the later creation time. Times are
// compared as text, which follows time only while they share one format; "2024-05-02" comes before
// "2024-05-01". A missing time counts as empty text and so comes last in its group.
int compare_gee_tasks(const GeeTaskSummary& a, const GeeTaskSummary& b) {
    const bool a_active = is_active(a.state);
    if (a_active != is_active(b.state)) return a_active ? -1 : 1;
    const std::string_view a_time = a.create_time ? std::string_view(*a.create_time) : std::string_view();
    const std::string_view b_time = b.create_time ? std::string_view(*b.create_time) : std::string_view();
    const int order = a_time.compare(b_time);  // byte by byte, as unsigned characters
    return order > 0 ? -1 : order < 0 ? 1 : 0;
}

void sort_gee_tasks(std::vector<GeeTaskSummary>& tasks) {
    // Stable, so tasks that compare equal, such as two without a creation time, keep the order in
    // which they were listed.
    std::ranges::stable_sort(tasks, [](const auto& a, const auto& b) { return compare_gee_tasks(a, b) < 0; });
}

void retain_active_gee_tasks(std::vector<GeeTaskSummary>& tasks) {
    // Only the state decides here; the done flag is not looked at.
    std::erase_if(tasks, [](const GeeTaskSummary& task) { return !is_active(task.state); });
}

}  // namespace orbiquill::gee
