/*
 * Runs project deletions through delete_gee_project_cmd against a stateful fake of the Google APIs
 * and compares the finish event, the progress, the log and the HTTP methods sent. A test seeds or
 * scripts the fake, starts the command and lets a helper wait until the finish event has come and
 * the task id is free again. Events and requests pile up in the fixture for the whole test, so a
 * test that deletes more than once clears the events in between. Time comes from a fake clock,
 * which the tasks must not outlive.
 */
#include "features/projects/delete_project_task.h"

#include <fmt/format.h>

#include "config/state.h"
#include "executor/manager.h"
#include "features/projects/cloud_projects_fixture.h"
#include "features/projects/ee_registration_poll.h"
#include "overrides.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr const char* kProject = "oq-del-01";
const std::string kPath = "/v3/projects/oq-del-01";

class DeleteProjectTest : public CloudProjectsTest {
protected:
    // The tasks end before the clock that they read goes.
    ~DeleteProjectTest() override { EXPECT_TRUE(app.runtime().shutdown(kPatience)); }

    // The project starts with the fake's default labels, which the deletion accepts; an edit
    // changes it before it enters the state. An empty edit is skipped, since calling an empty
    // std::function throws.
    void add_project(const std::function<void(GoogleFake::Project&)>& edit = {}) {
        auto project = GoogleFake::made_project(kProject, "REGISTERED");
        if (edit) edit(project);
        world.fake.change([&](auto& state) { state.projects.push_back(project); });
    }

    // Starts the deletion and returns its finish event.
    Json delete_project(const Json& project_id = kProject) {
        const auto started = invoke("delete_gee_project_cmd", {{"payload", {{"projectId", project_id}}}});
        EXPECT_THAT(started, SucceedsWith(IsJson(R"({"task_id":"delete-gee-project-oq-del-01"})")));
        Json finished;
        EXPECT_TRUE(eventually([&] {
            // Takes the newest payload. An event left from an earlier deletion would end this wait
            // at once, so callers clear the events before they delete again.
            const auto payloads = events.payloads(gee::kDeleteFinishedEvent);
            if (!payloads.empty()) finished = payloads.back();
            return !payloads.empty();
        }));
        // The id is freed just after the finish event; the next deletion would be refused before.
        const auto& registry = app.state<executor::CliTaskRegistry>();
        EXPECT_TRUE(
            eventually([&] { return !registry.is_registered(fmt::format("delete-gee-project-{}", kProject)); }));
        return finished;
    }

    std::vector<std::string> progress() const {
        std::vector<std::string> reports;
        for (const auto& report : events.payloads("cli-task-progress")) {
            reports.push_back(
                fmt::format("{:.3f} {}", report.at("progress").get<double>(), report.at("message").get<std::string>()));
        }
        return reports;
    }

    std::vector<std::string> project_requests() const {
        std::vector<std::string> methods;
        for (const auto& request : world.fake.requests(Api::ResourceManager, kPath)) methods.push_back(request.method);
        return methods;
    }

    static Json finished(const std::string& state, bool cleared, bool pending) {
        return {{"taskId", "delete-gee-project-oq-del-01"},
                {"status", "finished"},
                {"result",
                 {{"projectId", kProject},
                  {"lifecycleState", state},
                  {"clearedLocalCurrentProject", cleared},
                  {"alreadyPendingDeletion", pending}}},
                {"message", nullptr}};
    }
    static Json failed(const std::string& detail) {
        return {{"taskId", "delete-gee-project-oq-del-01"},
                {"status", "failed"},
                {"result", nullptr},
                {"message", "gcloud 运行遭遇阻碍。详情: " + detail}};
    }

    FakeClock clock;
};

TEST_F(DeleteProjectTest, DeletesALabelledActiveProjectAndClearsTheCurrentOne) {
    // The project still reads as ACTIVE three times after the DELETE. The wait therefore needs
    // four reads, and one more checks the result: with the first GET and the DELETE that gives the
    // seven requests expected below.
    add_project([](auto& project) { project.active_reads_after_delete = 3; });
    // Both the stored setting and the id passed to the command are padded with white space, and
    // the two must still match for the current project to be cleared.
    ASSERT_THAT(config::set_current_project_setting(app.state<config::GlobalConfigState>(), " oq-del-01 "), Succeeds());
    const auto poll = gee::register_ee_registration_poll(app.state<gee::EeRegistrationPollRegistry>(), kProject);

    EXPECT_EQ(delete_project(" oq-del-01\t"), finished("DELETE_REQUESTED", true, false));
    EXPECT_TRUE(poll.stop_requested());
    EXPECT_EQ(log.count("[delete_project][INFO] 已取消 EE 注册后台轮询 project_id=oq-del-01"), 1u);
    EXPECT_THAT(project_requests(), ElementsAre("GET", "DELETE", "GET", "GET", "GET", "GET", "GET"));
    EXPECT_EQ(world.fake.state().project(kProject)->state, "DELETE_REQUESTED");
    EXPECT_EQ(app.state<config::GlobalConfigState>().snapshot().gcloud.current_project, "");

    // Each read of the wait reports 0.004 more, starting from 0.300: the four reads give 0.304,
    // 0.308, 0.312 and 0.316. ElementsAre also pins the last report, which comes twice.
    EXPECT_THAT(progress(),
                ElementsAre("0.020 queuing", "0.050 validatingProjectId", "0.080 readingAdc", "0.100 exchangingToken",
                            "0.150 checkingProjectState", "0.250 submittingDelete", "0.300 waitingDeleteState",
                            "0.304 正在等待 Google Cloud 确认删除…", "0.308 正在等待 Google Cloud 确认删除…",
                            "0.312 正在等待 Google Cloud 确认删除…", "0.316 正在等待 Google Cloud 确认删除…",
                            "0.920 verifyDeleteResult", "1.000 deleteDone", "1.000 deleteDone"));
    const auto lifecycle = events.payloads("cli-task-lifecycle");
    ASSERT_EQ(lifecycle.size(), 2u);
    EXPECT_EQ(lifecycle[0].at("status"), "started");
    EXPECT_EQ(lifecycle[0].at("message"), "删除 GCP 项目 oq-del-01");
    EXPECT_EQ(lifecycle[1].at("status"), "finished");
    EXPECT_EQ(lifecycle[1].at("exit_code"), 0);
    // Only 0.316 rounds to 32%; 0.304 gives 30%, and 0.308 and 0.312 give 31%, so one line
    // matches.
    EXPECT_EQ(log.count("[delete_project][INFO] [delete-gee-project-oq-del-01][delete] 32% — 正在等待"), 1u);
    EXPECT_EQ(log.count("[delete_project][INFO] 项目删除成功 project_id=oq-del-01 state=DELETE_REQUESTED"), 1u);

    // The task has left the registry: the same id starts again, and finds the project pending deletion.
    gee::remove_ee_registration_poll(app.state<gee::EeRegistrationPollRegistry>(), kProject, poll);
    events.clear();
    EXPECT_EQ(delete_project(), finished("DELETE_REQUESTED", false, true));
    EXPECT_EQ(log.count("已取消 EE 注册后台轮询"), 1u);
}

TEST_F(DeleteProjectTest, RefusesForeignAndStuckProjectsAndTakesVanishedOnesAsDeleted) {
    struct Case {
        std::function<void(GoogleFake::Project&)> edit;  // none: the fake has no such project
        Json finish;
        std::vector<std::string> requests;
    };
    // The label check looks at keys that begin with `orbiquill-`: a bare `orbiquill` key or a
    // value of that name does not count, while `orbiquill-lab` does. The state `delete_requested`
    // is recognised despite its lower case. A project missing at the first read is a success with
    // alreadyPendingDeletion true; one that vanishes after the DELETE is a success with it false.
    const Case cases[] = {
        {[](auto& project) {
             project.labels = {{"purpose", "orbiquill"}, {"orbiquill", "x"}};
         },
         failed("项目 `oq-del-01` 不是由 Orbiquill 创建的（缺少 orbiquill-* labels），拒绝删除"),
         {"GET"}},
        {[](auto& project) {
             project.labels = {{"orbiquill-lab", "x"}};
         },
         finished("DELETE_REQUESTED", false, false),
         {"GET", "DELETE", "GET", "GET"}},
        {nullptr, finished("NOT_FOUND", false, true), {"GET"}},
        {[](auto& project) { project.state = "SUSPENDED"; },
         failed("项目 `oq-del-01` 当前状态为 `SUSPENDED`，无法删除（仅支持 ACTIVE）"),
         {"GET"}},
        {[](auto& project) { project.state = "delete_requested"; }, finished("DELETE_REQUESTED", false, true), {"GET"}},
        {[](auto& project) { project.gone_when_deleted = true; },
         finished("NOT_FOUND", false, false),
         {"GET", "DELETE", "GET", "GET"}},
    };
    for (const auto& [edit, finish, requests] : cases) {
        world.fake.change([](auto& state) { state.projects.clear(); });
        if (edit) add_project(edit);
        // The fake's request list covers all cases so far, so the count taken here marks where
        // this case's requests start.
        const auto before = project_requests().size();
        events.clear();
        EXPECT_EQ(delete_project(), finish);
        const auto sent = project_requests();
        EXPECT_THAT(std::vector(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
                    ElementsAreArray(requests))
            << finish;
    }
}

TEST_F(DeleteProjectTest, RefusedRequestsNameTheStepAndTheStatus) {
    add_project();
    const std::tuple<std::string, GoogleFake::Script, std::string> cases[] = {
        {"GET", {500, "<html>"}, "读取项目失败 (HTTP 500 Internal Server Error): unknown error"},
        {"DELETE", {409, R"({"error":{"code":409,"message":"busy"}})"}, "删除项目失败 (HTTP 409 Conflict): busy"},
    };
    for (const auto& [method, answer, message] : cases) {
        world.fake.script(Api::ResourceManager, method, kPath, {answer});
        events.clear();
        EXPECT_EQ(delete_project(), failed(message));
        // An empty script gives the address back to the fake's own state. Otherwise the 500 on GET
        // would also stop the next case before its DELETE.
        world.fake.script(Api::ResourceManager, method, kPath, {});
    }
    // A DELETE answered with 404 counts as sent, and the wait finds the project gone.
    world.fake.script(Api::ResourceManager, "DELETE", kPath, {{404, "{}"}});
    // Status 0 lets the fake answer from its state, so the first check still finds an active
    // project; the 404 then meets the reads of the wait.
    world.fake.script(Api::ResourceManager, "GET", kPath, {{.status = 0}, {404, "{}"}});
    events.clear();
    EXPECT_EQ(delete_project(), finished("NOT_FOUND", false, false));
}

TEST_F(DeleteProjectTest, GivesUpAfterNinetySecondsWithTheProgressHeldBelowTheCheck) {
    add_project([](auto& project) { project.active_reads_after_delete = 1'000'000; });
    EXPECT_EQ(delete_project(),
              failed("等待项目进入删除状态超时（90s）；请稍后在 Google Cloud 控制台确认 projects/oq-del-01"));
    // The 2 stands for the first GET and the DELETE. Reads every half second from 0 to 90.5 make
    // 90.5 / 0.5 + 1 = 182, and no result check follows a timeout.
    EXPECT_EQ(project_requests().size(), 2u + 182u);  // reads at 0, 0.5, …, 90.5 s
    const auto reports = progress();
    EXPECT_EQ(reports.back(), "0.879 正在等待 Google Cloud 确认删除…");
    // From 0.304 to 0.876 in steps of 0.004 there are 144 reports. The next step would be 0.880,
    // which is held at 0.879, so the other 38 of the 182 reports repeat that value.
    EXPECT_EQ(std::ranges::count(reports, "0.879 正在等待 Google Cloud 确认删除…"), 182 - 144);
    // A task-log line for each growth only: 0.304 to 0.876, then 0.879.
    EXPECT_EQ(std::ranges::count_if(events.payloads("cli-stream-log"),
                                    [](const Json& line) {
                                        return line.at("text").get<std::string>().ends_with(
                                            "% — 正在等待 Google Cloud 确认删除…");
                                    }),
              145);
    EXPECT_EQ(log.count("[delete_project][ERROR] 删除 GEE 项目失败 task_id=delete-gee-project-oq-del-01: "), 1u);
    EXPECT_EQ(events.payloads("cli-task-lifecycle").back().at("status"), "failed");
}

TEST_F(DeleteProjectTest, ChecksTheIdAndTheAddressBeforeAnythingAndRefusesASecondStart) {
    const std::pair<std::string, std::string> refused[] = {
        {"abc", "无效的 projectId `abc`：长度须为 6–30"},
        {"1abcdef", "无效的 projectId `1abcdef`：须以小写字母开头"},
        {"abcdef-", "无效的 projectId `abcdef-`：不能以连字符结尾"},
        {"abc_def", "无效的 projectId `abc_def`：仅允许 a-z / 0-9 / `-`"},
    };
    // A malformed id makes the command itself fail instead of returning a task id.
    for (const auto& [id, message] : refused) {
        EXPECT_THAT(invoke("delete_gee_project_cmd", {{"payload", {{"projectId", id}}}}),
                    FailsWith(gcloud_error(message)));
    }
    {
        // The address is checked inside the task: the command still returns its task id, and the
        // refusal arrives with the finish event.
        const ScopedEnv refused(overrides::kCloudResourceManager.variable, "http://example.com");
        EXPECT_THAT(delete_project().at("message").get<std::string>(),
                    testing::HasSubstr("ORBIQUILL_RESOURCE_MANAGER_URL 必须是 https 地址或本机回环地址"));
        events.clear();
    }
    EXPECT_TRUE(world.fake.requests().empty());
    // The payload may also be an array that holds just the id; a second element is refused. This
    // id passes here although the creation command rejects it.
    EXPECT_THAT(invoke("delete_gee_project_cmd", {{"payload", {"googlemaps-01"}}}),
                SucceedsWith(IsJson(R"({"task_id":"delete-gee-project-googlemaps-01"})")));
    EXPECT_FALSE(invoke("delete_gee_project_cmd", {{"payload", {"googlemaps-01", "x"}}}).has_value());
    ASSERT_TRUE(eventually([&] { return !events.payloads(gee::kDeleteFinishedEvent).empty(); }));

    add_project();
    // The delayed answer keeps the first deletion running while the second start arrives. Nothing
    // here waits for its end: the fixture's destructor shuts the runtime down before the clock
    // goes.
    world.fake.script(Api::ResourceManager, "GET", kPath, {{.status = 0, .delay = 300ms}});
    EXPECT_THAT(invoke("delete_gee_project_cmd", {{"payload", {kProject}}}), Succeeds());
    const auto again = invoke("delete_gee_project_cmd", {{"payload", {kProject}}});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().at("code"), "TASK_ALREADY_RUNNING");
}

}  // namespace
}  // namespace orbiquill::test
