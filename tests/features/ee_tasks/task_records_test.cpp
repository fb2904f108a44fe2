/*
 * Pins the text forms of a task record: how state names are read, and how a summary is written as
 * JSON with camelCase keys.
 */
#include "features/ee_tasks/task_records.h"

#include "json/codec.h"
#include "support/printers.h"

namespace orbiquill::gee {
namespace {

using enum GeeTaskState;

TEST(GeeTaskState, ReadsTheCurrentAndTheOlderNames) {
    // Case and surrounding whitespace are ignored. READY, cancel_requested and Completed are
    // aliases of Pending, Cancelling and Succeeded. CANCELED with one L is not an alias, so it
    // ends up as Unknown just like empty text; parsing has no error result.
    const std::pair<std::string_view, GeeTaskState> cases[] = {
        {"PENDING", Pending},
        {"READY", Pending},
        {" running\n", Running},
        {"CANCELLING", Cancelling},
        {"SUCCEEDED", Succeeded},
        {"cancel_requested", Cancelling},
        {"Completed", Succeeded},
        {"FAILED", Failed},
        {"CANCELLED", Cancelled},
        {"CANCELED", Unknown},
        {"", Unknown},
    };
    for (const auto& [text, state] : cases) EXPECT_EQ(parse_gee_task_state(text), state) << text;
}

TEST(GeeTaskSummary, WritesEveryKeyInOrder) {
    // end_time and done are left unset to show that their keys are still written, as null and
    // false. The state appears under its current name while stateRaw repeats the received text,
    // and a whole-number progress is written as 1.0.
    const GeeTaskSummary task{.name = "projects/p/operations/A",
                              .operation_id = "A",
                              .description = "d",
                              .task_type = "EXPORT_IMAGE",
                              .state = Cancelling,
                              .state_raw = "cancel_requested",
                              .progress = 1,
                              .create_time = "t1",
                              .update_time = "t2",
                              .start_time = "t3",
                              .batch_eecu_usage_seconds = 12.5,
                              .destination_uris = {"gs://a"},
                              .error_code = 13,
                              .error_message = "quota"};
    EXPECT_THAT(json::encode(task),
                test::IsJson(R"({"name":"projects/p/operations/A","operationId":"A","description":"d",)"
                             R"("taskType":"EXPORT_IMAGE","state":"CANCELLING","stateRaw":"cancel_requested",)"
                             R"("progress":1.0,"createTime":"t1","updateTime":"t2","startTime":"t3","endTime":null,)"
                             R"("batchEecuUsageSeconds":12.5,"destinationUris":["gs://a"],"done":false,)"
                             R"("errorCode":13,"errorMessage":"quota"})"));
}

}  // namespace
}  // namespace orbiquill::gee
