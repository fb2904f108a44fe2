/*
 * Invokes the two task commands through the app, with a fake standing in for the Google service.
 * The detect command reads the live operations, stores them and answers with the tasks plus a
 * persist receipt; the cached command answers from the database alone. Tests stock the fake before
 * detecting, and a second stock followed by another detect plays the passing of time. A failed
 * write is reported in the receipt and the log without failing the command.
 */
#include "features/ee_tasks/task_commands.h"

#include "google/google_auth.h"
#include "support/app_fixture.h"
#include "support/google_world.h"

namespace orbiquill::test {
namespace {

using Api = GoogleFake::Api;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kProject = "oq-tasks-01";

Json operation(const std::string& id, const std::string& state, const std::string& create_time) {
    return GoogleFake::ee_operation(kProject, id, {{"state", state}, {"createTime", create_time}});
}

class GeeTaskCommandsTest : public AppTest {
protected:
    // The token cache is shared by the whole process, so it is emptied first; otherwise a token
    // from an earlier test could be reused.
    GeeTaskCommandsTest() {
        google::clear_access_token_cache();
        start();
        world.write_adc("researcher@example.org");
    }

    // Replaces the project's whole operation list instead of adding to it, so each call describes
    // the complete remote state.
    void stock(std::vector<Json> operations) {
        world.fake.change([&](auto& state) { state.ee_operations[kProject] = std::move(operations); });
    }
    // Without a scope the key is left out of the payload altogether, which selects "active". A
    // null scope is something else and is refused.
    Reply detect(const std::optional<std::string>& scope = std::nullopt) {
        Json payload{{"projectId", kProject}};
        if (scope) payload["scope"] = *scope;
        return invoke("detect_gee_tasks_cmd", {{"payload", payload}});
    }
    std::string cached_ids() {
        const auto cached = invoke("list_cached_gee_tasks_cmd", {{"payload", {{"projectId", kProject}}}});
        std::string ids;
        for (const auto& task : cached.value().at("tasks")) ids += task.at("operationId").get<std::string>() + ' ';
        return ids;
    }

    GoogleWorld world;
};

TEST_F(GeeTaskCommandsTest, TheLiveListingStoresItsTasksAndTheCacheFollowsIt) {
    stock({operation("run", "RUNNING", "2024-05-01"), operation("wait", "PENDING", "2024-05-02")});
    const auto first = detect();
    ASSERT_THAT(first, Succeeds());
    EXPECT_EQ(first->at("scope"), "active");
    EXPECT_EQ(first->at("account"), "researcher@example.org");
    EXPECT_THAT(first->at("persist"), IsJson(R"({"ok":true,"upserted":2,"archived":0,"message":null})"));
    EXPECT_EQ(cached_ids(), "wait run ");

    // The finished run drops out of the active listing, so one task is upserted and the stored
    // copy of run, still open, is archived.
    stock({operation("run", "SUCCEEDED", "2024-05-01"), operation("wait", "PENDING", "2024-05-02")});
    const auto later = detect("active");
    ASSERT_THAT(later, Succeeds());
    EXPECT_EQ(later->at("tasks").size(), 1u);
    EXPECT_THAT(later->at("persist"), IsJson(R"({"ok":true,"upserted":1,"archived":1,"message":null})"));
    EXPECT_EQ(cached_ids(), "wait ");

    // Scope "all" includes the finished run again; storing it takes it back out of the archive,
    // and the cache shows both.
    const auto all = detect("all");
    ASSERT_THAT(all, Succeeds());
    EXPECT_THAT(all->at("persist"), IsJson(R"({"ok":true,"upserted":2,"archived":0,"message":null})"));
    EXPECT_EQ(cached_ids(), "wait run ");
}

TEST_F(GeeTaskCommandsTest, AReadOnlyDatabaseStillAnswersTheTasks) {
    stock({operation("run", "RUNNING", "2024-05-01")});
    // With query_only on, SQLite rejects writes on this connection but still reads, so only the
    // storing step fails.
    ASSERT_THAT(app.state<db::DbState>().with_connection(
                    [](db::Connection& connection) { return connection.execute_batch("PRAGMA query_only = ON"); }),
                Succeeds());
    const auto listed = detect();
    ASSERT_THAT(listed, Succeeds());
    EXPECT_EQ(listed->at("tasks").size(), 1u);
    const auto& persist = listed->at("persist");
    EXPECT_EQ(persist.at("ok"), false);
    EXPECT_EQ(persist.at("upserted"), 0);
    EXPECT_THAT(persist.at("message").get<std::string>(), StartsWith("本地数据库异常。详情: "));
    EXPECT_EQ(log.count("[detect_gee_task][WARN] EE 任务落盘失败 project_id=oq-tasks-01: 本地数据库异常。详情: "), 1u);
}

TEST_F(GeeTaskCommandsTest, TheCacheOfAnEmptyProjectAndUnreadablePayloads) {
    // The payload is positional here, a one-element array, and the project id is trimmed. A cache
    // read reports ok with the message "cache" even when it finds nothing.
    EXPECT_THAT(invoke("list_cached_gee_tasks_cmd", {{"payload", {" " + std::string(kProject) + " "}}}),
                SucceedsWith(IsJson(R"({"projectId":"oq-tasks-01","account":null,"scope":"all","tasks":[],)"
                                    R"("activeCount":0,"recommendedPollIntervalMs":0,)"
                                    R"("persist":{"ok":true,"upserted":0,"archived":0,"message":"cache"}})")));

    // Scope names are case-sensitive, the project id is required and must be text, and a
    // positional payload may not have surplus elements.
    const std::pair<std::string, Json> refused[] = {
        {"detect_gee_tasks_cmd", {{"projectId", kProject}, {"scope", "ALL"}}},
        {"detect_gee_tasks_cmd", {{"projectId", kProject}, {"scope", nullptr}}},
        {"detect_gee_tasks_cmd", {{"scope", "all"}}},
        {"list_cached_gee_tasks_cmd", {{"projectId", 7}}},
        {"list_cached_gee_tasks_cmd", {kProject, kProject}},
    };
    for (const auto& [command, payload] : refused) {
        const auto answer = invoke(command, {{"payload", payload}});
        ASSERT_FALSE(answer.has_value()) << payload;
        EXPECT_TRUE(answer.error().is_string()) << answer.error();
    }
    // Neither the cache read nor any refused payload got as far as a request to the fake.
    EXPECT_TRUE(world.fake.requests().empty());
}

}  // namespace
}  // namespace orbiquill::test
