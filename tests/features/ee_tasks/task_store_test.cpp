/*
 * Exercises the gee_tasks table through its upsert, listing and migration functions. A listing is
 * stored as a unit, keyed by project and operation id, and under the active scope it also archives
 * the project's open tasks that it lacks. Project listings return unarchived tasks as summaries,
 * while the migration reader returns all rows in a form that can be inserted into another
 * database. The fixture's clock stands at 1000 ms until a test advances it, and each test builds
 * on its own earlier stores, so the order of calls matters.
 */
#include "features/ee_tasks/task_store.h"

#include <cmath>

#include "json/codec.h"
#include "support/database.h"

namespace orbiquill::db {
namespace {

using namespace test;
using namespace std::chrono_literals;
using gee::GeeTaskSummary;
using enum gee::GeeTaskState;
using enum gee::GeeTaskListScope;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The name is built from the id as given, so padding in the id also reaches the name. Running is
// the default because an open state is what the active scope can archive.
GeeTaskSummary task(const std::string& id, gee::GeeTaskState state = Running,
                    std::optional<std::string> create_time = {}) {
    return {.name = "operations/" + id, .operation_id = id, .state = state, .create_time = std::move(create_time)};
}

// Every field differs from every other, and from that of task().
GeeTaskSummary full_task() {
    return {.name = "projects/p/operations/A",
            .operation_id = "A",
            .description = " 导出 ",
            .task_type = "EXPORT_IMAGE",
            .state = Failed,
            .state_raw = "failed",
            .progress = 0.25,
            .create_time = "t1",
            .update_time = "t2",
            .start_time = "t3",
            .end_time = "t4",
            .batch_eecu_usage_seconds = 12.5,
            .destination_uris = {"gs://a", "gs://b"},
            .done = true,
            .error_code = 13,
            .error_message = "quota"};
}

// The first number counts the tasks handed in, not distinct rows, so the same id twice counts as
// 2. The second counts rows newly archived by the listing.
auto Counts(std::size_t upserted, std::size_t archived) {
    return SucceedsWith(GeeTaskUpsertCounts{upserted, archived});
}

class GeeTaskTableTest : public DatabaseTest {
protected:
    // The default scope All archives nothing; a test that wants missing tasks archived has to pass
    // Active.
    Result<GeeTaskUpsertCounts> store(std::vector<GeeTaskSummary> tasks, gee::GeeTaskListScope scope = All,
                                      std::string project = "project", std::optional<std::string> account = {}) {
        return upsert_gee_tasks(connection, {std::move(project), std::move(account), scope, std::move(tasks)});
    }

    // Archived tasks are absent and the order of the listing is kept, so callers can check either
    // order or mere membership.
    std::vector<std::string> listed_ids(std::string_view project = "project") {
        const auto tasks = list_gee_task_rows(connection, project).value();
        std::vector<std::string> ids;
        for (const auto& listed : tasks) ids.push_back(listed.operation_id);
        return ids;
    }
};

TEST_F(GeeTaskTableTest, ALaterListingReplacesEveryFieldOfATask) {
    // The sparse task in the middle has to clear every optional value set by the full one, and the
    // third round has to fill them again. Merging new values into old ones would fail the second
    // round.
    for (const auto& version : {full_task(), task("A"), full_task()}) {
        ASSERT_THAT(store({version}), Counts(1, 0));
        // The project is looked up trimmed and without regard to case.
        EXPECT_THAT(list_gee_task_rows(connection, " PROJECT "), SucceedsWith(ElementsAre(version)));
        EXPECT_THAT(sql("SELECT raw_payload_json FROM gee_tasks"),
                    ElementsAre(json::to_compact(json::encode(version))));
    }
    // When one listing holds the same id twice, both are counted and the later one wins.
    EXPECT_THAT(store({full_task(), task("A")}), Counts(2, 0));
    EXPECT_THAT(list_gee_task_rows(connection, "project"), SucceedsWith(ElementsAre(task("A"))));
}

TEST_F(GeeTaskTableTest, KeepsTheFirstSpellingOfTheProjectAndTheLastKnownAccount) {
    const auto stored = [&] { return sql("SELECT id, project_id, operation_id, name, account FROM gee_tasks"); };
    // Project, id and name are trimmed on the way in, and a blank account is stored as NULL. The
    // capital P remains although later stores spell the project in lower case.
    ASSERT_THAT(store({task(" A\t")}, All, " Project ", " "), Succeeds());
    EXPECT_THAT(stored(), ElementsAre("1|Project|A|operations/ A|NULL"));

    // Only a non-blank account replaces the stored one. The first survives both nullopt and a
    // blank, until the last pair brings a different account.
    const std::pair<std::optional<std::string>, std::string> accounts[] = {
        {" a@x.org ", "a@x.org"}, {std::nullopt, "a@x.org"}, {" ", "a@x.org"}, {"b@x.org", "b@x.org"}};
    for (const auto& [given, kept] : accounts) {
        ASSERT_THAT(store({task("A")}, All, "project", given), Succeeds());
        EXPECT_THAT(stored(), ElementsAre("1|Project|A|operations/A|" + kept));
    }
}

TEST_F(GeeTaskTableTest, TheActiveScopeArchivesTheProjectsOpenTasksThatItNoLongerLists) {
    // Covers each open state next to a finished and an unknown task, which the active scope must
    // leave alone. The second project below shows that archiving stops at the project's own rows.
    ASSERT_THAT(store({task("kept"), task("p", Pending), task("r", Running), task("c", Cancelling),
                       task("done", Succeeded), task("odd", Unknown)}),
                Succeeds());
    ASSERT_THAT(store({task("elsewhere")}, All, "other"), Succeeds());
    clock.advance(1s);

    // An empty listing under All says nothing about open tasks, so nothing is archived.
    EXPECT_THAT(store({}, All), Counts(0, 0));
    // Both the padded id and the upper-case project match the stored row, so kept stays and p, r
    // and c are the 3 archived.
    EXPECT_THAT(store({task(" kept ")}, Active, "PROJECT"), Counts(1, 3));
    EXPECT_THAT(listed_ids(), testing::UnorderedElementsAre("kept", "done", "odd"));
    // An empty active listing means that no task is open any more, so the remaining open one,
    // kept, is archived too.
    EXPECT_THAT(store({}, Active), Counts(0, 1));
    EXPECT_THAT(sql("SELECT operation_id FROM v_gee_tasks_active"), ElementsAre("elsewhere"));
}

TEST_F(GeeTaskTableTest, ATaskThatIsSeenAgainLeavesTheArchiveWithItsHistory) {
    const auto times = [&] {
        return sql("SELECT first_seen_at_ms, last_seen_at_ms, last_synced_at_ms, archived_at_ms FROM gee_tasks");
    };
    ASSERT_THAT(store({task("A")}, Active), Counts(1, 0));
    EXPECT_THAT(times(), ElementsAre("1000|1000|1000|NULL"));
    clock.advance(1s);
    // Archiving moves the sync time and sets the archive time to 2000, but last_seen stays at 1000
    // because the task was not in this listing.
    ASSERT_THAT(store({}, Active), Counts(0, 1));
    EXPECT_THAT(times(), ElementsAre("1000|1000|2000|2000"));
    clock.advance(1s);
    // Being listed again clears the archive time and updates last_seen to 3000, while first_seen
    // keeps its original 1000.
    ASSERT_THAT(store({task("A")}, Active), Counts(1, 0));
    EXPECT_THAT(times(), ElementsAre("1000|3000|3000|NULL"));
}

TEST_F(GeeTaskTableTest, AListingCutShortAtItsPageLimitArchivesNothing) {
    ASSERT_THAT(store({task("beyond-the-limit"), task("seen")}, Active), Counts(2, 0));
    // A truncated listing cannot prove that an absent task has ended, so the missing one must
    // stay. The same result marked complete archives it, giving the counts (1, 1).
    gee::DetectGeeTasksResult cut{.project_id = "project", .scope = Active, .tasks = {task("seen", Succeeded)}};
    cut.truncated = true;
    EXPECT_THAT(upsert_gee_tasks(connection, cut), Counts(1, 0));
    EXPECT_THAT(listed_ids(), testing::UnorderedElementsAre("beyond-the-limit", "seen"));
    cut.truncated = false;
    EXPECT_THAT(upsert_gee_tasks(connection, cut), Counts(1, 1));
    EXPECT_THAT(listed_ids(), ElementsAre("seen"));
}

TEST_F(GeeTaskTableTest, HoldsProgressToItsRangeButKeepsThePayloadAsReceived) {
    // Each expectation is the column, then the payload. The column is clamped to 0..1, with 0 for
    // values that are not finite, while the payload keeps 1.7 or -0.2. JSON has no NaN or
    // infinity, so those are written as null and read back as NULL.
    const std::pair<double, std::string> cases[] = {
        {0.5, "0.5|0.5"}, {1.7, "1.0|1.7"}, {-0.2, "0.0|-0.2"}, {NAN, "0.0|NULL"}, {INFINITY, "0.0|NULL"}};
    for (const auto& [progress, stored] : cases) {
        auto running = task("A");
        running.progress = progress;
        ASSERT_THAT(store({running}), Succeeds());
        EXPECT_THAT(sql("SELECT progress, raw_payload_json ->> 'progress' FROM gee_tasks"), ElementsAre(stored));
    }
}

TEST_F(GeeTaskTableTest, OneBadTaskStoresNothingOfItsListing) {
    ASSERT_THAT(store({task("earlier")}), Succeeds());
    // The first two are refused for blank keys, U+3000 (the ideographic space) counting as blank.
    // The third has valid keys and is stopped by the table's own constraint.
    const std::pair<GeeTaskSummary, std::string> cases[] = {
        {{.name = "n", .operation_id = " "}, "落盘失败：operation_id 为空"},
        {{.name = "\u3000", .operation_id = "B"}, "落盘失败：name 为空"},
        {{.name = "n", .operation_id = "B", .batch_eecu_usage_seconds = -1}, "CHECK constraint failed"},
    };
    for (const auto& [bad, error] : cases) {
        // The good task comes first and the scope is Active, so a partial store would show up
        // either as an extra "good" or as a missing "earlier", which the listing would have
        // archived.
        EXPECT_THAT(store({task("good"), bad}, Active), FailsWith(IsDatabaseError(testing::StartsWith(error))));
        EXPECT_THAT(listed_ids(), ElementsAre("earlier"));
    }
    // Even an empty listing needs a project, since archiving is limited to one.
    EXPECT_THAT(store({}, Active, " "), FailsWith(IsDatabaseError("落盘失败：project_id 为空")));
}

TEST_F(GeeTaskTableTest, ListsAProjectNewestFirstAndAllRowsOldestFirstWithUndatedTasksLast) {
    // The two batches are a second apart so that old-1 and old-2, which share a create time,
    // differ in when they were seen.
    ASSERT_THAT(store({task("none"), task("old-1", Running, "2023"), task("new", Running, "2024")}), Succeeds());
    clock.advance(1s);
    ASSERT_THAT(store({task("empty", Running, ""), task("old-2", Running, "2023")}), Succeeds());
    ASSERT_THAT(store({task("archived")}, All, "Zeta"), Succeeds());
    ASSERT_THAT(store({}, Active, "Zeta"), Counts(0, 1));

    // Among equal create times the later stored task leads. An empty create time counts as
    // undated, so it goes to the end with none, again with the later one first.
    EXPECT_THAT(listed_ids(), ElementsAre("new", "old-2", "old-1", "empty", "none"));
    // Reading a blank project gives an empty list, whereas storing under one is an error.
    EXPECT_THAT(listed_ids(" "), IsEmpty());
    const auto rows = list_all_gee_task_rows(connection).value();
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.operation_id);
    // The migration listing runs the other way among dated tasks, still puts undated ones after
    // them, and includes the archived row.
    EXPECT_THAT(ids, ElementsAre("old-1", "old-2", "new", "none", "empty", "archived"));
}

TEST_F(GeeTaskTableTest, DamagedDestinationsReadAsNoneButAMistypedColumnFailsTheListing) {
    ASSERT_THAT(store({task("A")}), Succeeds());
    // One element that is not a string discards the whole list, the valid URI included, and the
    // task reads back with no destinations.
    sql(R"(UPDATE gee_tasks SET destination_uris_json = '["gs://a", 1]')");
    EXPECT_THAT(list_gee_task_rows(connection, "project"), SucceedsWith(ElementsAre(task("A"))));

    // One more than a 32-bit integer can hold. Unlike damaged destinations this fails both
    // readers, and the error names the column.
    sql("UPDATE gee_tasks SET error_code = 2147483648");
    EXPECT_THAT(list_gee_task_rows(connection, "project"), FailsWith(IsDatabaseError(HasSubstr("error_code"))));
    EXPECT_THAT(list_all_gee_task_rows(connection), FailsWith(IsDatabaseError(HasSubstr("error_code"))));
}

TEST_F(GeeTaskTableTest, AMigrationRowCarriesEveryColumnInOrder) {
    ASSERT_THAT(store({full_task()}, All, "project", "a@x.org"), Succeeds());
    // Gives the three time columns different values, so that a mix-up between them would show in
    // the JSON.
    sql("UPDATE gee_tasks SET last_seen_at_ms = 2000, last_synced_at_ms = 3000, raw_payload_json = '{}'");
    const auto row = list_all_gee_task_rows(connection).value().at(0);

    EXPECT_THAT(json::encode(row),
                IsJson(R"({"projectId":"project","operationId":"A","name":"projects/p/operations/A",)"
                       R"("description":" 导出 ","taskType":"EXPORT_IMAGE","state":"FAILED","stateRaw":"failed",)"
                       R"("progress":0.25,"done":true,"createTime":"t1","updateTime":"t2","startTime":"t3",)"
                       R"("endTime":"t4","batchEecuUsageSeconds":12.5,)"
                       R"("destinationUrisJson":"[\"gs://a\",\"gs://b\"]","errorCode":13,"errorMessage":"quota",)"
                       R"("account":"a@x.org","firstSeenAtMs":1000,"lastSeenAtMs":2000,"lastSyncedAtMs":3000,)"
                       R"("archivedAtMs":null,"rawPayloadJson":"{}"})"));
    // Encoding and decoding must be exact inverses for a row to survive the transfer; a value of
    // the wrong kind fails with the struct's name in the error.
    EXPECT_THAT(json::decode<GeeTaskMigrationRow>(json::encode(row)), SucceedsWith(row));
    EXPECT_THAT(json::decode<GeeTaskMigrationRow>(1), FailsWith(HasSubstr("struct GeeTaskMigrationRow")));
}

// A row as a machine-change package carries it: every column set, none as store() would write it.
GeeTaskMigrationRow carried(const std::string& project, const std::string& operation) {
    return {.project_id = project,
            .operation_id = operation,
            .name = "projects/" + project + "/operations/" + operation,
            .description = "导出",
            .task_type = "EXPORT_TABLE",
            .state = "CANCELLED",
            .state_raw = "CANCELLED",
            .progress = 0.5,
            .done = true,
            .create_time = "c1",
            .update_time = "c2",
            .start_time = "c3",
            .end_time = "c4",
            .batch_eecu_usage_seconds = 3.5,
            .destination_uris_json = R"(["gs://elsewhere"])",
            .error_code = 1,
            .error_message = "cancelled",
            .account = "b@x.org",
            .first_seen_at_ms = 10,
            .last_seen_at_ms = 20,
            .last_synced_at_ms = 30,
            .archived_at_ms = 30,
            .raw_payload_json = R"({"operationId":")" + operation + R"("})"};
}

TEST_F(GeeTaskTableTest, CarriedRowsAreAddedOnceAndNeverReplaceALocalOne) {
    ASSERT_THAT(store({full_task()}, All, "Project", "a@x.org"), Succeeds());
    const auto local = list_all_gee_task_rows(connection).value().at(0);
    // The first row matches the local Project/A once case is ignored and is skipped. The other two
    // differ in operation or project, so 2 are inserted.
    const std::vector<GeeTaskMigrationRow> package{carried("PROJECT", "A"), carried("project", "B"),
                                                   carried("other", "A")};

    EXPECT_THAT(insert_missing_gee_task_rows(connection, package), SucceedsWith(2u));
    // Rows are compared whole: the local one is untouched, and the inserted ones keep their own
    // times (10, 20, 30) instead of getting the clock's.
    EXPECT_THAT(list_all_gee_task_rows(connection),
                SucceedsWith(testing::UnorderedElementsAre(local, package[1], package[2])));
    // Repeating the import adds nothing, so a package can be applied again without creating
    // duplicates.
    EXPECT_THAT(insert_missing_gee_task_rows(connection, package), SucceedsWith(0u));
    EXPECT_THAT(list_all_gee_task_rows(connection),
                SucceedsWith(testing::UnorderedElementsAre(local, package[1], package[2])));
    EXPECT_THAT(insert_missing_gee_task_rows(connection, {}), SucceedsWith(0u));
}

TEST_F(GeeTaskTableTest, CarriedRowsAreTrimmedAndStoredAllOrNone) {
    // Keys and state are trimmed as in a normal store, and blank optional texts become NULL
    // instead of empty strings.
    auto untidy = carried(" p ", "\tB ");
    untidy.state = " FAILED ";
    untidy.account = " ";
    untidy.raw_payload_json = " ";
    ASSERT_THAT(insert_missing_gee_task_rows(connection, {untidy}), SucceedsWith(1u));
    EXPECT_THAT(sql("SELECT project_id, operation_id, state, account, raw_payload_json FROM gee_tasks"),
                ElementsAre("p|B|FAILED|NULL|NULL"));

    // DONE is not among the state names the table accepts, and "{}" below is valid JSON but not an
    // array; both are caught by table constraints.
    auto unknown_state = carried("p", "C");
    unknown_state.state = "DONE";
    auto no_array = carried("p", "D");
    no_array.destination_uris_json = "{}";
    const std::pair<GeeTaskMigrationRow, std::string> cases[] = {
        {unknown_state, "CHECK constraint failed"},
        {no_array, "CHECK constraint failed"},
        {carried("p", " "), "落盘失败：operation_id 为空"},
    };
    for (const auto& [bad, error] : cases) {
        // A valid row precedes the bad one, so finding only B afterwards shows that the whole
        // batch was undone.
        EXPECT_THAT(insert_missing_gee_task_rows(connection, {carried("p", "good"), bad}),
                    FailsWith(IsDatabaseError(HasSubstr(error))));
        EXPECT_THAT(sql("SELECT operation_id FROM gee_tasks"), ElementsAre("B"));
    }
}

TEST_F(GeeTaskTableTest, EveryStateReadsBackAsItself) {
    // All seven states go through the same row in turn. A state that the table rejected, or that
    // was written under a name the reader did not map back, would fail its round.
    for (const auto stored : {Pending, Running, Cancelling, Succeeded, Failed, Cancelled, Unknown}) {
        ASSERT_THAT(store({task("A", stored)}), Succeeds());
        EXPECT_THAT(list_gee_task_rows(connection, "project"), SucceedsWith(ElementsAre(task("A", stored))));
    }
}

}  // namespace
}  // namespace orbiquill::db
