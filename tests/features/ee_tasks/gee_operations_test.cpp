/*
 * Follows an operation from JSON text to what a client receives. Text is decoded into a page or a
 * single raw operation, from_operation turns the raw form into a GeeTaskSummary, and summaries are
 * then sorted, filtered and counted inside a DetectGeeTasksResult. Decoding is strict and rejects
 * a whole page for one bad value, whereas the later conversion is lenient and normalises odd
 * states, progress and blank texts. The counts are a snapshot of the task list, so they have to be
 * taken after its last change.
 */
#include "features/ee_tasks/gee_operations.h"

#include "json/codec.h"
#include "support/printers.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

using enum GeeTaskState;
using test::IsJson;
using testing::HasSubstr;

// A failed decode or conversion is recorded by EXPECT_TRUE, and value_or then supplies an empty
// object so that the calling loop can go on to its remaining cases. Pass only operations with a
// non-blank name here, since from_operation gives no summary for the others.
GeeTaskSummary summary_of(std::string_view operation) {
    const auto raw = json::decode_text<RawGeeOperation>(operation);
    EXPECT_TRUE(raw.has_value()) << raw.error();
    auto task = GeeTaskSummary::from_operation(raw.value_or(RawGeeOperation{}));
    EXPECT_TRUE(task.has_value()) << operation;
    return task.value_or(GeeTaskSummary{});
}

TEST(GeeOperationsPage, ReadsAbsentAndNullAsNothingAndArraysByPosition) {
    // The first operation is keyed, the second positional: name, metadata, done, error. Inside the
    // metadata array index 3 is progress (1), index 8 the batch usage (7) and index 9 the
    // destination list. The unknown key "other" is ignored.
    const auto page = json::decode_text<GeeOperationsResponse>(
        R"({"operations":[{"name":"a","metadata":null,"done":null,"error":{"code":-2147483648}},)"
        R"(["b",[null,null,null,1,null,null,null,null,7,["gs://x"]],true,[13,"m"]]],"other":{"x":1}})");
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_FALSE(page->next_page_token);
    ASSERT_EQ(page->operations->size(), 2u);
    // The lowest 32-bit value still fits; the next test shows that 2147483648, one above the
    // highest, does not.
    EXPECT_EQ(page->operations->at(0).error->code, INT32_MIN);
    EXPECT_FALSE(page->operations->at(0).metadata);
    const auto& second = page->operations->at(1);
    EXPECT_EQ(second.metadata->progress, 1.0);
    EXPECT_EQ(second.metadata->batch_eecu_usage_seconds, 7.0);
    EXPECT_EQ(second.error->message, "m");
    EXPECT_TRUE(json::decode_text<GeeOperationsResponse>("{}").value().operations == std::nullopt);
}

TEST(GeeOperationsPage, RefusesTheWholePageForOneBadValue) {
    // Each page is paired with a fragment its error must contain, usually the name of the
    // offending field. A valid operation ahead of the bad one does not save the page. The last
    // case has three elements for four fields: a keyed operation may omit fields, but a positional
    // one must fill every place, with null if need be.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"operations":"x"})", "invalid type"},
        {R"({"operations":[{"name":"a"},{"name":"a","name":"b"}]})", "duplicate"},
        {R"({"operations":[{"name":"a","metadata":{"progress":"0.5"}}]})", "progress"},
        {R"({"operations":[{"name":"a","metadata":{"destinationUris":["gs://a",1]}}]})", "destinationUris"},
        {R"({"operations":[{"error":{"code":13.5}}]})", "code"},
        {R"({"operations":[{"error":{"code":2147483648}}]})", "code"},
        {R"({"operations":[{"done":"true"}]})", "done"},
        {R"({"nextPageToken":5})", "nextPageToken"},
        {R"({"operations":[["a",null,true]]})", "invalid length"},
    };
    for (const auto& [page, reason] : cases) {
        const auto read = json::decode_text<GeeOperationsResponse>(page);
        ASSERT_FALSE(read.has_value()) << page;
        EXPECT_THAT(read.error(), HasSubstr(reason)) << page;
    }
}

TEST(GeeTaskSummaryFromOperation, NormalisesStateProgressAndTexts) {
    struct Case {
        std::string_view operation;
        GeeTaskState state;
        std::string_view state_raw;
        double progress;
        bool done;
    };
    // Matching trims the state and ignores case, while state_raw keeps the received case and
    // becomes "UNKNOWN" for blank or missing text. Progress is held to 0..1, so 1.7 gives 1. A
    // missing done follows from the state: FAILED alone yields done and progress 1, but FAILED
    // with an explicit false yields progress 0. Done by itself does not fill progress, as the
    // unrecognised CANCELED with done true stays at 0.
    const Case cases[] = {
        {R"({"name":"n","metadata":{"state":" running "}})", Running, "running", 0, false},
        {R"({"name":"n","metadata":{"state":"READY"}})", Pending, "READY", 0, false},
        {R"({"name":"n","metadata":{"state":"cancel_requested","progress":0.37}})", Cancelling, "cancel_requested",
         0.37, false},
        {R"({"name":"n","metadata":{"state":"COMPLETED"}})", Succeeded, "COMPLETED", 1, true},
        {R"({"name":"n","metadata":{"state":"RUNNING","progress":1.7}})", Running, "RUNNING", 1, false},
        {R"({"name":"n","metadata":{"state":"RUNNING","progress":-0.2}})", Running, "RUNNING", 0, false},
        {R"({"name":"n","metadata":{"state":"FAILED"}})", Failed, "FAILED", 1, true},
        {R"({"name":"n","metadata":{"state":"FAILED"},"done":false})", Failed, "FAILED", 0, false},
        {R"({"name":"n","metadata":{"state":"CANCELLED"},"done":true})", Cancelled, "CANCELLED", 1, true},
        {R"({"name":"n","metadata":{"state":"CANCELED"},"done":true})", Unknown, "CANCELED", 0, true},
        {R"({"name":"n","metadata":{"state":"  "}})", Unknown, "UNKNOWN", 0, false},
        {R"({"name":"n","done":true})", Unknown, "UNKNOWN", 0, true},
    };
    for (const auto& [operation, state, state_raw, progress, done] : cases) {
        const auto task = summary_of(operation);
        EXPECT_EQ(task.state, state) << operation;
        EXPECT_EQ(task.state_raw, state_raw) << operation;
        // Compared exactly, so an in-range value such as 0.37 has to pass through without
        // rounding.
        EXPECT_EQ(task.progress, progress) << operation;
        EXPECT_EQ(task.done, done) << operation;
    }
}

TEST(GeeTaskSummaryFromOperation, TakesTheLastSegmentAsIdAndSkipsUnnamedOperations) {
    // The name is trimmed before it is split. With a trailing slash the last segment would be
    // empty, so the whole name serves as id and operation_id is never blank here.
    const std::pair<std::string_view, std::string_view> names[] = {
        {" projects/p1/operations/ABC ", "ABC"},
        {"projects/p1/operations/", "projects/p1/operations/"},
        {"ABC", "ABC"},
    };
    for (const auto& [name, id] : names) {
        const auto task = summary_of(json::to_compact(Json{{"name", name}}));
        EXPECT_EQ(task.name, std::string(text::trim(name))) << name;
        EXPECT_EQ(task.operation_id, id) << name;
    }
    // In these raw strings \t is a JSON escape, so the decoded name is a space and a tab, which
    // trims to nothing. A blank and a missing name are handled alike: no summary, rather than one
    // with an empty id.
    for (const auto* unnamed : {R"({"name":" \t"})", R"({"metadata":{"state":"RUNNING"}})"}) {
        EXPECT_FALSE(GeeTaskSummary::from_operation(json::decode_text<RawGeeOperation>(unnamed).value())) << unnamed;
    }
}

TEST(GeeTaskSummaryFromOperation, KeepsReceivedTextsAndDropsBlankOnes) {
    // Blank optional texts (message, type) become null, but others keep their padding, as
    // description and " t1" show. The error code survives the loss of its message. A negative
    // usage also passes this stage; the database table is where it gets refused.
    const auto task =
        summary_of(R"({"name":"projects/p/operations/X","done":true,"error":{"code":13,"message":"  "},)"
                   R"("metadata":{"state":"FAILED","description":"  导出 影像 ","type":" ","createTime":" t1",)"
                   R"("updateTime":"t2","startTime":"t3","endTime":"t4","batchEecuUsageSeconds":-3.5}})");
    EXPECT_THAT(json::encode(task),
                IsJson(R"({"name":"projects/p/operations/X","operationId":"X","description":"  导出 影像 ",)"
                       R"("taskType":null,"state":"FAILED","stateRaw":"FAILED","progress":1.0,"createTime":" t1",)"
                       R"("updateTime":"t2","startTime":"t3","endTime":"t4","batchEecuUsageSeconds":-3.5,)"
                       R"("destinationUris":[],"done":true,"errorCode":13,"errorMessage":null})"));
}

GeeTaskSummary listed(std::string id, GeeTaskState state, std::optional<std::string> create_time) {
    return {.name = id, .operation_id = id, .state = state, .create_time = std::move(create_time)};
}

// One string captures both membership and order. Every id is followed by a space, the last
// included, hence the trailing space in the expected values.
std::string ids_of(const std::vector<GeeTaskSummary>& tasks) {
    std::string ids;
    for (const auto& task : tasks) ids += task.operation_id + ' ';
    return ids;
}

TEST(GeeTaskOrder, ActiveFirstThenNewestWithoutTimeLastAndTiesInArrivalOrder) {
    // Running, cancelling and pending count as active and go first; unknown ranks with the
    // finished ones. Within each group later times lead and a missing time goes last, which is why
    // pending follows cancelling. Times compare as text, so running's "...10:00:00Z" sorts as
    // newer than cancelling's same text without the Z.
    std::vector<GeeTaskSummary> tasks{listed("succeeded", Succeeded, "2024-06-01T10:00:00Z"),
                                      listed("pending", Pending, std::nullopt),
                                      listed("running", Running, "2024-05-01T10:00:00Z"),
                                      listed("unknown", Unknown, "2024-07-01T10:00:00Z"),
                                      listed("failed-a", Failed, "2024-05-01"),
                                      listed("failed-b", Failed, "2024-05-01"),
                                      listed("cancelling", Cancelling, "2024-05-01T10:00:00"),
                                      listed("old", Succeeded, std::nullopt)};
    // Sorting works on a copy because the filter below needs the arrival order to show that it
    // keeps it.
    auto sorted = tasks;
    sort_gee_tasks(sorted);
    EXPECT_EQ(ids_of(sorted), "running cancelling pending unknown succeeded failed-a failed-b old ");

    retain_active_gee_tasks(tasks);
    EXPECT_EQ(ids_of(tasks), "pending running cancelling ");
    EXPECT_LT(compare_gee_tasks(listed("a", Running, "b"), listed("b", Running, "a")), 0);
    // Two inactive tasks with equal times compare as 0, so the order of failed-a and failed-b
    // depends on the sort being stable.
    EXPECT_EQ(compare_gee_tasks(listed("a", Failed, "x"), listed("b", Succeeded, "x")), 0);
}

TEST(DetectGeeTasksResult, WritesTheCountsAndTheReceiptButNotTheTruncation) {
    DetectGeeTasksResult result{.project_id = "p", .scope = GeeTaskListScope::All};
    result.tasks = {listed("a", Cancelling, std::nullopt), listed("b", Unknown, std::nullopt)};
    result.truncated = true;
    // Counted while the tasks are present and encoded after they are cleared: activeCount stays 1,
    // for Cancelling but not Unknown, because encoding does not recount.
    count_active_gee_tasks(result);
    result.tasks.clear();
    EXPECT_THAT(json::encode(result), IsJson(R"({"projectId":"p","account":null,"scope":"all","tasks":[],)"
                                             R"("activeCount":1,"recommendedPollIntervalMs":5000,)"
                                             R"("persist":{"ok":false,"upserted":0,"archived":0,"message":null}})"));
    // Recounting the emptied list brings the interval down from 5000 to 0, the value that goes
    // with no active task.
    count_active_gee_tasks(result);
    EXPECT_EQ(result.recommended_poll_interval_ms, 0u);
}

}  // namespace
}  // namespace orbiquill::gee
