#include "support/google_world.h"
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using testing::StartsWith;

constexpr const char* kProject = "oq-del-01";

Json operation(const std::string& id, const std::string& state, const std::string& create_time) {
    return GoogleFake::ee_operation(kProject, id, {{"state", state}, {"createTime", create_time}});
}

class GeeTasksAndDeletionEndToEndTest : public testing::Test {
protected:
    GeeTasksAndDeletionEndToEndTest() {
        world.write_adc("researcher@example.org");
        auto project = GoogleFake::made_project(kProject, "REGISTERED");
        project.active_reads_after_delete = 2;
        world.fake.change([&](auto& state) {
            state.projects.push_back(project);
            state.ee_operations[kProject] = {operation("run", "RUNNING", "2024-05-01"),
                                             operation("wait", "PENDING", "2024-05-02")};
        });
    }

    TempHome home;
    GoogleWorld world;
};

TEST_F(GeeTasksAndDeletionEndToEndTest, ListsAndStoresTasksThenDeletesTheProject) {
    Headless host;
    const Json active{{"payload", {{"projectId", kProject}, {"scope", "active"}}}};
    const auto first = host.call("detect_gee_tasks_cmd", active);
    ASSERT_THAT(first, Succeeds());
    EXPECT_EQ(first->at("activeCount"), 2);
    EXPECT_THAT(first->at("persist"), IsJson(R"({"ok":true,"upserted":2,"archived":0,"message":null})"));

    world.fake.change([](auto& state) { state.ee_operations[kProject][0]["metadata"]["state"] = "SUCCEEDED"; });
    const auto later = host.call("detect_gee_tasks_cmd", active);
    ASSERT_THAT(later, Succeeds());
    EXPECT_THAT(later->at("persist"), IsJson(R"({"ok":true,"upserted":1,"archived":1,"message":null})"));
    const auto cached = host.call("list_cached_gee_tasks_cmd", {{"payload", {{"projectId", kProject}}}});
    ASSERT_THAT(cached, Succeeds());
    ASSERT_EQ(cached->at("tasks").size(), 1u);
    EXPECT_EQ(cached->at("tasks")[0].at("operationId"), "wait");
    EXPECT_THAT(host.call("list_cached_gee_tasks_cmd", {{"payload", {{"projectId", "oq-empty-01"}}}}),
                SucceedsWith(IsJson(R"({"projectId":"oq-empty-01","account":null,"scope":"all","tasks":[],)"
                                    R"("activeCount":0,"recommendedPollIntervalMs":0,)"
                                    R"("persist":{"ok":true,"upserted":0,"archived":0,"message":"cache"}})")));
    const auto capitals = host.call("detect_gee_tasks_cmd", {{"payload", {{"projectId", kProject}, {"scope", "ALL"}}}});
    ASSERT_FALSE(capitals.has_value());
    EXPECT_TRUE(capitals.error().is_string());

    ASSERT_THAT(
        host.call("patch_settings",
                  {{"patch",
                    {{"gcloud", {{"executable_path", ""}, {"current_project", kProject}, {"active_account", ""}}}}}}),
        Succeeds());
    EXPECT_THAT(host.call("delete_gee_project_cmd", {{"payload", {{"projectId", kProject}}}}),
                SucceedsWith(IsJson(R"({"task_id":"delete-gee-project-oq-del-01"})")));
    EXPECT_THAT(host.await_event("gee-project-delete-finished"),
                IsJson(R"({"taskId":"delete-gee-project-oq-del-01","status":"finished","result":{)"
                       R"("projectId":"oq-del-01","lifecycleState":"DELETE_REQUESTED",)"
                       R"("clearedLocalCurrentProject":true,"alreadyPendingDeletion":false},"message":null})"));
    const auto lifecycle = payloads_of(host.events(), "cli-task-lifecycle");
    ASSERT_EQ(lifecycle.size(), 2u);
    EXPECT_EQ(lifecycle.back().at("status"), "finished");

    std::vector<std::string> methods;
    for (const auto& request : world.fake.requests(GoogleFake::Api::ResourceManager, "/v3/projects/oq-del-01")) {
        methods.push_back(request.method);
    }
    EXPECT_THAT(methods, testing::ElementsAre("GET", "DELETE", "GET", "GET", "GET", "GET"));
    EXPECT_EQ(host.call("get_settings").value().at("gcloud").at("current_project"), "");

    world.fake.change([](auto& state) { state.projects.front().labels.clear(); });
    EXPECT_THAT(host.call("delete_gee_project_cmd", {{"payload", {kProject}}}), Succeeds());
    EXPECT_THAT(
        host.await_event("gee-project-delete-finished",
                         [](const Json& payload) { return payload.at("status") == "failed"; })
            .at("message"),
        "gcloud 运行遭遇阻碍。详情: 项目 `oq-del-01` 不是由 Orbiquill 创建的（缺少 orbiquill-* labels），拒绝删除");
}

}  // namespace
}  // namespace orbiquill::test
