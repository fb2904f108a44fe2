// Creating a project through create_gee_project_cmd against the stateful fake: the steps, progress, finish events,
// the hand-over to the registration poll, validation and rollback.
#include "cloud_projects_fixture.h"
#include "config/state.h"
#include "features/projects/create_steps.h"
#include "features/projects/delete_project_task.h"
#include "features/projects/ee_registration_poll.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// The bare account id. The form sends it with a `billingAccounts/` prefix, and the requests and
// the result are expected without it.
constexpr const char* kBilling = "0A1B2C-3D4E5F-678901";

// Holds no fake clock: some tests run in real time, and others create a local one. A local clock
// dies at the end of the test body, before the fixture, so tasks and polls that read it have to
// end inside the body; finished and end_polls wait for that.
class ProjectCreationTest : public CloudProjectsTest {
protected:
    ProjectCreationTest() {
        // One open billing account and one organisation with the right to create projects, so that
        // a plain form succeeds without a hint. With operation_polls at 1 an operation is
        // unfinished at its first poll and done at its second, which is why the request list of
        // the first test shows two GETs for each.
        world.fake.change([](auto& state) {
            state.billing_accounts = {{kBilling, "Main", true, ""}};
            state.organizations = {{"123", "example.org", "C01", {"resourcemanager.projects.create"}}};
            state.operation_polls = 1;
        });
    }

    // A form that passes validation, with padding and characters that need cleaning: spaces around
    // the project id and the template id, and an underscore and parentheses in the display name.
    // Tests change single fields of it.
    static Json form(const std::string& id = " oq-demo-01 ") {
        return {{"account", "researcher@example.org"},
                {"projectId", id},
                {"displayName", "Mi proyecto_2024 (test)"},
                {"purpose", "noncommercial"},
                {"billingAccountId", std::string("billingAccounts/") + kBilling},
                {"permissionTemplateId", " tpl-basic "},
                {"roles", {"roles/earthengine.writer"}},
                {"enabledApis", {"earthengine.googleapis.com"}}};
    }

    Reply create(const Json& payload) { return invoke("create_gee_project_cmd", {{"payload", payload}}); }

    // The finish event of the task, once it came.
    Json finished(const std::string& task_id) {
        // Stays null until a payload with this task id turns up. Matching by id matters because a
        // test can run several creations and their events are not cleared in between. If nothing
        // comes, the wait fails and the caller gets null.
        Json found;
        EXPECT_TRUE(eventually([&] {
            for (const auto& payload : events.payloads(gee::kCreateFinishedEvent)) {
                if (payload.at("taskId") == task_id) found = payload;
            }
            return !found.is_null();
        }));
        // The task has ended when its id is free, and it no longer reads the clock.
        EXPECT_TRUE(eventually([&] { return !app.state<executor::CliTaskRegistry>().is_registered(task_id); }));
        return found;
    }

    std::vector<Json> of_task(const char* event, const std::string& task_id) const {
        std::vector<Json> found;
        for (const auto& payload : events.payloads(event)) {
            // Progress and finish payloads carry `taskId`, lifecycle payloads `task_id`; a payload
            // with neither would throw here.
            const auto id = payload.contains("taskId") ? payload.at("taskId") : payload.at("task_id");
            if (id == task_id) found.push_back(payload);
        }
        return found;
    }

    gee::EeRegistrationPollRegistry& polls() { return app.state<gee::EeRegistrationPollRegistry>(); }

    // Stops the polls that creations started, so that none outlives a clock of the test.
    void end_polls() {
        {
            // The lock covers just the walk over the registry and is released before the wait
            // below. A stop request is only a signal, and the wait sees the polls leave the
            // registry.
            const std::lock_guard lock(polls().mutex);
            for (auto& [id, poll] : polls().polls) poll.request_stop();
        }
        EXPECT_TRUE(eventually([&] { return gee::ee_registration_poll_count(polls()) == 0; }));
    }
};

TEST_F(ProjectCreationTest, CreatesTheProjectStepByStepAndHandsOverToThePoll) {
    const auto started = create(form());
    ASSERT_THAT(started, SucceedsWith(IsJson(R"({"task_id":"create-gee-project-oq-demo-01"})")));
    const std::string task = "create-gee-project-oq-demo-01";
    EXPECT_THAT(create(form("oq-demo-01")).error(), IsJson(HasSubstr("TASK_ALREADY_RUNNING")));
    // A stop request only signals the creation; its id stays taken until it ends.
    EXPECT_THAT(invoke("stop_cli_task", {{"taskId", task}}), Succeeds());
    EXPECT_THAT(create(form()).error(), IsJson(HasSubstr("TASK_ALREADY_RUNNING")));

    const auto editor = world.fake.base(Api::CodeEditor);
    // The stop request above does not change the outcome: the creation still runs to its end and
    // reports finished.
    const auto done = finished(task);
    // The result keeps the display name as typed, while ids lose their padding and prefix. The
    // service usage role and the storage service appear although the form names neither. One piece
    // uses the delimiter `j` because its text contains a parenthesis followed by a quote, which
    // would close a plain raw string.
    EXPECT_THAT(done, IsJson(R"({"taskId":"create-gee-project-oq-demo-01","status":"finished","result":{)"
                             R"j("projectId":"oq-demo-01","displayName":"Mi proyecto_2024 (test)",)j"
                             R"("account":"researcher@example.org","organizationId":"123",)"
                             R"("billingAccountId":"0A1B2C-3D4E5F-678901","billingEnabled":true,)"
                             R"("enabledApis":["earthengine.googleapis.com","storage.googleapis.com"],)"
                             R"("appliedRoles":["roles/serviceusage.serviceUsageConsumer",)"
                             R"("roles/earthengine.writer"],"purpose":"noncommercial",)"
                             R"("permissionTemplateId":"tpl-basic",)"
                             R"("registrationState":"REGISTRATION_STATE_UNSPECIFIED","registrationUrl":")" +
                             editor +
                             R"(/register?project=oq-demo-01","requiresManualRegistration":true,)"
                             R"("isRegistered":false,"isFirstFinished":true},"message":null})"));

    // The comparison fixes the order too: organisation, project, billing, services, roles, then
    // four reads of the self-check and last the registration state. The billing account is read
    // before it is linked, and the policy is read before it is written.
    EXPECT_EQ(api_requests(), (std::vector<std::string>{
                                  "GET /v3/organizations:search",
                                  "POST /v3/organizations/123:testIamPermissions",
                                  "POST /v3/projects",
                                  "GET /v3/operations/cp.1",
                                  "GET /v3/operations/cp.1",
                                  "GET /v1/billingAccounts/0A1B2C-3D4E5F-678901",
                                  "PUT /v1/projects/oq-demo-01/billingInfo",
                                  "POST /v1/projects/oq-demo-01/services:batchEnable",
                                  "GET /v1/operations/acf.2",
                                  "GET /v1/operations/acf.2",
                                  "POST /v3/projects/oq-demo-01:getIamPolicy",
                                  "POST /v3/projects/oq-demo-01:setIamPolicy",
                                  "GET /v3/projects/oq-demo-01",
                                  "GET /v1/projects/oq-demo-01/billingInfo",
                                  "GET /v1/projects/oq-demo-01/services/earthengine.googleapis.com",
                                  "GET /v1/projects/oq-demo-01/services/storage.googleapis.com",
                                  "GET /v1/projects/oq-demo-01/config",
                              }));
    const auto requests = world.fake.requests();
    const auto body_of = [&](const std::string& method, const std::string& path) {
        for (const auto& request : requests) {
            if (request.method == method && request.path == path) return Json::parse(request.body);
        }
        return Json();
    };
    EXPECT_EQ(world.fake.requests(Api::ResourceManager, "/v3/organizations:search").at(0).query, "pageSize=20");
    // Google gets a cleaned display name: the underscore and the parentheses of `Mi proyecto_2024
    // (test)` give way to single spaces, and none is left at the end. The label is what later lets
    // the deletion accept the project.
    EXPECT_THAT(body_of("POST", "/v3/projects"),
                IsJson(R"({"projectId":"oq-demo-01","displayName":"Mi proyecto 2024 test",)"
                       R"("labels":{"orbiquill-purpose":"noncommercial"},"parent":"organizations/123"})"));
    // The etag from the policy read goes back with the write, so Google can refuse the write if
    // the policy changed in between. Both roles are bound to the account as a user member.
    EXPECT_THAT(body_of("POST", "/v3/projects/oq-demo-01:setIamPolicy"),
                IsJson(R"({"policy":{"version":1,"etag":"etag-1","bindings":[{"role":)"
                       R"("roles/serviceusage.serviceUsageConsumer","members":["user:researcher@example.org"]},)"
                       R"({"role":"roles/earthengine.writer","members":["user:researcher@example.org"]}]}})"));
    EXPECT_THAT(body_of("POST", "/v1/projects/oq-demo-01/services:batchEnable"),
                IsJson(R"({"serviceIds":["earthengine.googleapis.com","storage.googleapis.com"]})"));

    // Progress follows the stages and never falls.
    std::vector<std::string> stages;
    double highest = 0;
    for (const auto& progress : of_task("cli-task-progress", task)) {
        const double fraction = progress.at("progress");
        EXPECT_GE(fraction + 1e-9, highest) << progress;
        highest = std::max(highest, fraction);
        const std::string message = progress.at("message");
        // Repeated reports of one stage fold into one entry, so the list below does not depend on
        // how often a wait reported.
        if (stages.empty() || stages.back() != message) stages.push_back(message);
    }
    EXPECT_EQ(stages,
              (std::vector<std::string>{"queuing", "validatingParams", "readingAdc", "exchangingToken", "resolvingOrg",
                                        "submittingCreate", "正在等待项目创建完成…", "validatingBilling",
                                        "linkingBilling", "enablingApis|2", "waitingApis", "injectingIam", "selfCheck",
                                        "readingEeRegistration", "eeRegisterNoncommercial", "eeRegisterPending"}));
    const auto lifecycle = of_task("cli-task-lifecycle", task);
    ASSERT_EQ(lifecycle.size(), 2u);
    // The title quotes the id as it was sent, with its spaces, while task_id holds the trimmed
    // one.
    EXPECT_THAT(lifecycle[0], IsJson(R"({"task_id":"create-gee-project-oq-demo-01","status":"started",)"
                                     R"("exit_code":null,"message":"创建 GCP 项目  oq-demo-01 "})"));
    EXPECT_EQ(lifecycle[1].at("status"), "finished");
    EXPECT_EQ(opener->calls, std::vector<std::string>{"open_url " + editor + "/register?project=oq-demo-01"});
    EXPECT_TRUE(eventually(
        [&] { return app.state<config::GlobalConfigState>().snapshot().gcloud.current_project == "oq-demo-01"; }));
    EXPECT_EQ(log.count("displayName `Mi proyecto_2024 (test)` 含非法字符，已清洗为 `Mi proyecto 2024 test`"), 1u);

    // The poll reports the registration once, and leaves the registry.
    ASSERT_TRUE(eventually([&] { return gee::ee_registration_poll_count(polls()) == 1; }));
    world.fake.change([](auto& state) { state.project("oq-demo-01")->registration_state = "REGISTERED"; });
    // This wait gets 15 seconds because the poll runs in real time here and sees the change only
    // at its next check.
    ASSERT_TRUE(eventually([&] { return !events.payloads(gee::kRegistrationUpdatedEvent).empty(); }, 15s));
    ASSERT_TRUE(eventually([&] { return gee::ee_registration_poll_count(polls()) == 0; }));
    EXPECT_EQ(events.payloads(gee::kRegistrationUpdatedEvent),
              std::vector<Json>{Json::parse(R"({"taskId":"create-gee-project-oq-demo-01","projectId":"oq-demo-01",)"
                                            R"("isRegistered":true,"registrationState":"REGISTERED"})")});

    // The project is listed as this application's, and the same id can be started again.
    const auto listed = invoke("detect_gee_projects_cmd");
    EXPECT_EQ(listed->at("projects").at(0).at("createdByOrbiquill"), true);
    ASSERT_TRUE(eventually([&] { return !app.state<executor::CliTaskRegistry>().is_registered(task); }));
    EXPECT_THAT(create(form()), Succeeds());
}

TEST_F(ProjectCreationTest, ARegisteredProjectFinishesWithoutThePoll) {
    const FakeClock clock;
    // REGISTERED_NOT_COMMERCIALLY already counts as registered. The creation then ends with
    // `createProjectDone`, opens no browser page and leaves no poll behind.
    world.fake.script(Api::EarthEngine, "GET", "/v1/projects/oq-fast-01/config",
                      {{200, R"({"registrationState":"REGISTERED_NOT_COMMERCIALLY"})"}});
    auto payload = form("oq-fast-01");
    // Without a billing account both billing steps are skipped, and so is the billing read of the
    // self-check: no request may contain `billing`.
    payload.erase("billingAccountId");
    ASSERT_THAT(create(payload), Succeeds());
    const auto done = finished("create-gee-project-oq-fast-01");
    EXPECT_EQ(done.at("result").at("isRegistered"), true);
    EXPECT_EQ(done.at("result").at("billingEnabled"), false);
    EXPECT_EQ(done.at("result").at("isFirstFinished"), false);
    const auto progress = of_task("cli-task-progress", "create-gee-project-oq-fast-01");
    EXPECT_EQ(progress.back(), Json::parse(R"({"taskId":"create-gee-project-oq-fast-01","progress":1.0,)"
                                           R"("message":"createProjectDone"})"));
    EXPECT_EQ(log.count("未提供结算账号，跳过绑定"), 1u);
    EXPECT_TRUE(opener->calls.empty());
    EXPECT_EQ(gee::ee_registration_poll_count(polls()), 0u);
    for (const auto& request : api_requests()) EXPECT_THAT(request, testing::Not(HasSubstr("billing")));
}

// A deletion started from either finish event finds the new project already stored as the current one.
TEST_F(ProjectCreationTest, StoresTheCurrentProjectBeforeItAnnouncesTheEnd) {
    const FakeClock clock;
    world.fake.script(Api::EarthEngine, "GET", "/v1/projects/oq-saved-01/config",
                      {{200, R"({"registrationState":"REGISTERED"})"}});
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto listening = app.listen([&](std::string_view event, const Json& payload) {
        // Two events tell of the end: the finish event, whatever its status, and a lifecycle event
        // with status finished. For each the listener records the current project as it stands at
        // that moment, so a project saved later would be missing from the record.
        const bool ended =
            event == gee::kCreateFinishedEvent || (event == "cli-task-lifecycle" && payload.at("status") == "finished");
        if (!ended) return;
        const std::lock_guard lock(mutex);
        seen.push_back(std::string(event) + " " +
                       app.state<config::GlobalConfigState>().snapshot().gcloud.current_project);
    });
    ASSERT_THAT(create(form("oq-saved-01")), Succeeds());
    ASSERT_EQ(finished("create-gee-project-oq-saved-01").at("status"), "finished");
    const std::lock_guard lock(mutex);
    EXPECT_THAT(seen, testing::ElementsAre("cli-task-lifecycle oq-saved-01",
                                           std::string(gee::kCreateFinishedEvent) + " oq-saved-01"));
}

TEST_F(ProjectCreationTest, ADeletionStartedFromTheFinishEventEndsThePollBeforeItAnnouncesAnything) {
    const FakeClock clock;
    auto& tasks = app.state<executor::CliTaskRegistry>();
    // The deletion starts from within the delivery of the finish event. For it to find a poll to
    // cancel, the creation has to register the poll before it announces the end.
    const auto deleting = app.listen([&](std::string_view event, const Json& payload) {
        if (event != gee::kCreateFinishedEvent || payload.at("status") != "finished") return;
        const std::string project = payload.at("result").at("projectId");
        // Registered from now on: a poll that lived on would announce it at its first check.
        world.fake.change([&](auto& state) { state.project(project)->registration_state = "REGISTERED"; });
        EXPECT_THAT(gee::delete_gee_project_cmd(app, {project}, tasks), Succeeds());
    });
    // Whether the new poll gets to run before its stop depends on thread timing, so the sequence
    // repeats with five ids, oq-gone-01 to oq-gone-05.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto id = "oq-gone-0" + std::to_string(attempt);
        SCOPED_TRACE(id);
        ASSERT_THAT(create(form(id)), Succeeds());
        ASSERT_EQ(finished("create-gee-project-" + id).at("status"), "finished");
        ASSERT_TRUE(
            eventually([&] { return !of_task(gee::kDeleteFinishedEvent, "delete-gee-project-" + id).empty(); }));
        ASSERT_TRUE(eventually([&] { return !tasks.is_registered("delete-gee-project-" + id); }));
        // The poll also reads the local clock, so it must have left before the test ends.
        ASSERT_TRUE(eventually([&] { return gee::ee_registration_poll_count(polls()) == 0; }));
        // The two messages differ in word order, so neither count includes the other: the first
        // carries the deletion's prefix, the second is expected once the poll has been stopped.
        EXPECT_EQ(log.count("[delete_project][INFO] 已取消 EE 注册后台轮询 project_id=" + id), 1u);
        EXPECT_EQ(log.count("EE 注册后台轮询已取消 project_id=" + id), 1u);
    }
    EXPECT_THAT(events.payloads(gee::kRegistrationUpdatedEvent), testing::IsEmpty());
}

TEST_F(ProjectCreationTest, ValidationFailsBeforeAnyRequest) {
    // Each edit spoils one field of a valid form. The long display name has 31 characters, one
    // over the limit of 30. `BigQuery.googleapis.com` fails because the service names are matched
    // with their case, and `billingAccounts/` because nothing is left after the prefix.
    const std::pair<std::function<void(Json&)>, std::string> cases[] = {
        {[](Json& p) { p["account"] = "(unset)"; }, "无效的谷歌账号: (unset)"},
        {[](Json& p) { p["displayName"] = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"; },
         "显示名称不能超过 30 个字符（Google Cloud Resource Manager v3）"},
        {[](Json& p) { p["purpose"] = "commercial"; }, "当前仅支持非商业用途（`noncommercial`），收到: commercial"},
        {[](Json& p) { p["roles"] = {"owner"}; }, "非法 IAM 角色 `owner`：必须以 `roles/` 开头"},
        {[](Json& p) { p["billingAccountId"] = "billingAccounts/"; }, "结算账号 ID 无效"},
        {[](Json& p) { p["billingAccountId"] = "ab_c"; }, "结算账号 ID 含非法字符: ab_c"},
        {[](Json& p) { p["enabledApis"] = {"BigQuery.googleapis.com"}; },
         "不支持的 API 服务 `BigQuery.googleapis.com`（允许：earthengine.googleapis.com, storage.googleapis.com, "
         "aiplatform.googleapis.com, bigquery.googleapis.com）"},
        {[](Json& p) { p["permissionTemplateId"] = " "; }, "字段 `permissionTemplateId` 不能为空"},
    };
    int n = 0;
    for (const auto& [edit, message] : cases) {
        auto payload = form("oq-valid-0" + std::to_string(n++));
        edit(payload);
        // The start succeeds even with a bad field; these checks run inside the task, and their
        // message comes with the finish event. A bad project id, a missing field or a payload of
        // the wrong shape refuses the start itself, as the checks after the loop show.
        ASSERT_THAT(create(payload), Succeeds());
        const auto done = finished("create-gee-project-" + payload.at("projectId").get<std::string>());
        EXPECT_EQ(done.at("status"), "failed");
        EXPECT_EQ(done.at("message"), "gcloud 运行遭遇阻碍。详情: " + message);
    }
    for (const char* id : {"My-Project", "googlemaps-01"}) {
        EXPECT_THAT(create(form(id)).error().at("message").get<std::string>(),
                    HasSubstr(std::string("无效的 projectId `") + id + "`"));
    }
    EXPECT_TRUE(api_requests().empty());
    EXPECT_FALSE(create(Json::array({"a", "b"})));
    auto without = form();
    without.erase("permissionTemplateId");
    EXPECT_THAT(create(without).error().dump(), HasSubstr("missing field `permissionTemplateId`"));
}

TEST_F(ProjectCreationTest, AFailureAfterTheProjectExistsDeletesItAgain) {
    const FakeClock clock;
    const std::string enable = "/v1/projects/{}/services:batchEnable";
    struct Case {
        Api api;
        std::string method;
        std::string path;  // "{}" stands for the project id
        std::vector<GoogleFake::Script> answers;
        std::string message;  // after the id-free prefix of the failure
        // True when the project already existed at the failure, so the last request to its address
        // must be the DELETE of the rollback.
        bool deletes;
    };
    // The message ends with this suffix only if the rollback deleted the project; the cases that
    // fail at POST /v3/projects go without it.
    const std::string gone = "（已删除半成品项目 {}）";
    const std::vector<Case> cases{
        {Api::ServiceUsage,
         "GET",
         "/v1/projects/{}/services/storage.googleapis.com",
         {{200, R"({"state":"DISABLED"})"}},
         "创建后自检 失败: gcloud 运行遭遇阻碍。详情: 自检：API `storage.googleapis.com` 状态为 DISABLED，期望 "
         "ENABLED" +
             gone,
         true},
        {Api::ResourceManager,
         "POST",
         "/v3/projects",
         {{409, R"({"error":{"code":409,"message":"exists"}})"}},
         "创建项目失败 (HTTP 409): exists",
         false},
        {Api::Billing,
         "PUT",
         "/v1/projects/{}/billingInfo",
         {{200, R"({"billingEnabled":false})"}},
         "绑定结算账号 失败: gcloud 运行遭遇阻碍。详情: 绑定结算账号后 billingEnabled 仍为 false" + gone,
         true},
        {Api::ServiceUsage,
         "POST",
         enable,
         {{200, R"({"name":"https://evil.test/v1/operations/z"})"}},
         "开通 API 失败: gcloud 运行遭遇阻碍。详情: operation 地址与 API 不同源，已拒绝: "
         "https://evil.test/v1/operations/z" +
             gone,
         true},
        {Api::ResourceManager,
         "POST",
         "/v3/projects",
         {{200, R"({"name":"https://evil.test/v3/operations/z"})"}},
         "operation 地址与 API 不同源，已拒绝: https://evil.test/v3/operations/z",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto id = "oq-roll-0" + std::to_string(n++);
        auto path = c.path;
        if (const auto at = path.find("{}"); at != std::string::npos) path.replace(at, 2, id);
        world.fake.script(c.api, c.method, path, c.answers);
        ASSERT_THAT(create(form(id)), Succeeds());
        auto message = c.message;
        if (const auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, id);
        const auto done = finished("create-gee-project-" + id);
        EXPECT_EQ(done.at("message"), "gcloud 运行遭遇阻碍。详情: " + message) << id;
        // The size is tested first because back() on an empty vector is undefined. Only the last
        // method counts: in the first case the self-check has read the same address before the
        // DELETE.
        EXPECT_EQ(world.fake.requests(Api::ResourceManager, "/v3/projects/" + id).size() > 0 &&
                      world.fake.requests(Api::ResourceManager, "/v3/projects/" + id).back().method == "DELETE",
                  c.deletes)
            << id;
        // Status 0 hands the address back to the fake's state. `/v3/projects` is shared by all
        // ids, so a leftover 409 would make the next creation fail too.
        world.fake.script(c.api, c.method, path, {{.status = 0}});
    }
    // A DELETE that is refused names the project to clean up by hand.
    world.fake.script(Api::ServiceUsage, "POST", "/v1/projects/oq-roll-09/services:batchEnable",
                      {{403, R"({"error":{"code":403,"message":"denied"}})"}});
    world.fake.script(Api::ResourceManager, "DELETE", "/v3/projects/oq-roll-09",
                      {{403, R"({"error":{"code":403,"message":"no delete"}})"}});
    ASSERT_THAT(create(form("oq-roll-09")), Succeeds());
    // The message nests both failures: first the step that broke, then the rollback that was
    // refused.
    EXPECT_EQ(finished("create-gee-project-oq-roll-09").at("message"),
              "gcloud 运行遭遇阻碍。详情: 开通 API 失败: gcloud 运行遭遇阻碍。详情: 开通 API 失败 (HTTP 403): denied；"
              "且回滚删除项目失败: gcloud 运行遭遇阻碍。详情: 删除项目失败 (HTTP 403): no delete（请手动清理 "
              "projects/oq-roll-09）");
    EXPECT_EQ(log.count("回滚删除项目 oq-roll-09 失败: "), 1u);
}

TEST_F(ProjectCreationTest, OperationsArePolledWhereTheirNamesPointAndTimeOut) {
    const FakeClock clock;
    // A bare operation name is resolved per API: `x` becomes /v3/operations/x for projects and
    // /v1/x for services. The fake knows no such operation, and its 404 ends the creation after
    // one poll without a retry.
    world.fake.script(Api::ResourceManager, "POST", "/v3/projects", {{200, R"({"name":"x"})"}});
    ASSERT_THAT(create(form("oq-name-01")), Succeeds());
    EXPECT_THAT(finished("create-gee-project-oq-name-01").at("message").get<std::string>(),
                HasSubstr("轮询项目创建状态失败 (HTTP 404)"));
    EXPECT_EQ(world.fake.requests(Api::ResourceManager, "/v3/operations/x").size(), 1u);

    world.fake.script(Api::ResourceManager, "POST", "/v3/projects", {{.status = 0}});
    world.fake.script(Api::ServiceUsage, "POST", "/v1/projects/oq-name-02/services:batchEnable",
                      {{200, R"({"name":"x"})"}});
    ASSERT_THAT(create(form("oq-name-02")), Succeeds());
    EXPECT_THAT(finished("create-gee-project-oq-name-02").at("message").get<std::string>(),
                HasSubstr("轮询 API 开通状态失败 (HTTP 404)"));
    EXPECT_EQ(world.fake.requests(Api::ServiceUsage, "/v1/x").size(), 1u);

    // With -1 an operation never completes. The 120 seconds pass on the fake clock, and the
    // message is compared by its start because it ends with the number of the operation.
    world.fake.change([](auto& state) { state.operation_polls = -1; });
    const auto started = clock.steady_now();
    ASSERT_THAT(create(form("oq-slow-01")), Succeeds());
    EXPECT_THAT(finished("create-gee-project-oq-slow-01").at("message").get<std::string>(),
                testing::StartsWith("gcloud 运行遭遇阻碍。详情: 等待项目创建超时（120s），operation=operations/cp."));
    EXPECT_GE(clock.steady_now() - started, 120s);
    // The timeout sends neither a check nor a rollback DELETE to the project's address.
    EXPECT_TRUE(world.fake.requests(Api::ResourceManager, "/v3/projects/oq-slow-01").empty());
}

TEST_F(ProjectCreationTest, TheOrganisationComesFromTheHintOrTheOnlyPermittedOne) {
    const FakeClock clock;
    const auto hint = [this](const std::string& id) {
        ASSERT_TRUE(app.state<config::GlobalConfigState>().update(
            [&](config::AppSettings& settings) { settings.gcloud.organization_id = id; }));
    };
    // Gives the organisation of a finished creation or the message of a failed one. The return
    // type is deduced as a value, so the result is a copy and does not refer to the local payload.
    const auto outcome = [this](const std::string& id) {
        EXPECT_THAT(create(form(id)), Succeeds());
        const auto done = finished("create-gee-project-" + id);
        return done.at("status") == "finished" ? done.at("result").at("organizationId") : done.at("message");
    };
    // Spaces and the `organizations/` prefix are removed from the hint, and a hint that may create
    // projects makes the search unnecessary. With the prefix alone nothing is left, and the
    // creation fails instead of searching.
    hint(" organizations/123 ");
    EXPECT_EQ(outcome("oq-org-01"), "123");
    EXPECT_TRUE(world.fake.requests(Api::ResourceManager, "/v3/organizations:search").empty());
    hint("organizations/");
    EXPECT_EQ(outcome("oq-org-02"), "gcloud 运行遭遇阻碍。详情: 组织 ID hint 无效");

    hint("");
    world.fake.change([](auto& state) {
        // Now 123 and 456 both permit the creation and 789 does not. Two candidates without a hint
        // are an error; the message names both and leaves out 789.
        state.organizations.push_back({"456", "b.test", "C02", {"resourcemanager.projects.create"}});
        state.organizations.push_back({"789", "c.test", "C03", {}});
    });
    EXPECT_EQ(outcome("oq-org-03"),
              "gcloud 运行遭遇阻碍。详情: 检测到多个可创建项目的组织（123, 456），请在设置 → 谷歌云中选择组织后再试");
    EXPECT_EQ(log.count("组织 789 无 projects.create，跳过"), 1u);
    hint("456");  // a hint without the right falls back to the search, which it then settles
    // The first permission test of 456, made for the hint, finds no right; status 0 lets the
    // second one, made by the search, answer from the state. The search then has 123 and 456, and
    // the hint picks 456.
    world.fake.script(Api::ResourceManager, "POST", "/v3/organizations/456:testIamPermissions",
                      {{200, R"({})"}, {.status = 0}});
    EXPECT_EQ(outcome("oq-org-04"), "456");
    EXPECT_EQ(log.count("组织 hint=456 缺少 projects.create，回退自动探测"), 1u);

    hint("");
    world.fake.script(Api::ResourceManager, "GET", "/v3/organizations:search", {{403, "{}"}});
    // A search that is refused does not stop the creation. The project is created without a parent
    // organisation, so organizationId is null.
    EXPECT_EQ(outcome("oq-org-05"), nullptr);
    EXPECT_EQ(log.count("组织探测失败 HTTP 403: unknown，按无组织继续"), 1u);
    EXPECT_FALSE(world.fake.state().project("oq-org-05") == nullptr);
    // The finished creations here left projects that are not registered, so their polls still run
    // and read the local clock.
    end_polls();
}

TEST(ProjectCreationRules, RolesServicesAndLabels) {
    // The service usage role is put first whatever is asked for. After trimming, the user role is
    // dropped beside the writer role, and blank entries vanish.
    EXPECT_EQ(gee::resolve_role_template({" roles/earthengine.user ", "roles/earthengine.writer"}).value(),
              (std::vector<std::string>{"roles/serviceusage.serviceUsageConsumer", "roles/earthengine.writer"}));
    EXPECT_EQ(gee::resolve_role_template({" ", ""}).value(),
              std::vector<std::string>{"roles/serviceusage.serviceUsageConsumer"});
    EXPECT_EQ(
        gee::normalize_enabled_apis({"bigquery.googleapis.com"}).value(),
        (std::vector<std::string>{"earthengine.googleapis.com", "storage.googleapis.com", "bigquery.googleapis.com"}));
    for (const char* purpose : {"Non-Commercial", "COMMERCIALORRESEARCH", "  noncommercial "}) {
        EXPECT_EQ(gee::normalize_purpose(purpose).value(), "noncommercial");
    }
    EXPECT_EQ(gee::purpose_label_value("noncommercial"), "noncommercial");
    // Letters become lower case, the inner space becomes a hyphen and the characters around the
    // words go. A value with nothing usable comes out empty, and 70 letters are cut to 63, the
    // longest label value that Google Cloud allows.
    EXPECT_EQ(gee::purpose_label_value(" -- Non Commercial!! "), "non-commercial");
    EXPECT_EQ(gee::purpose_label_value("（）"), "");
    EXPECT_EQ(gee::purpose_label_value(std::string(70, 'A')), std::string(63, 'a'));
    // A name with no allowed character, or one that is too short like the three letters `abc`, is
    // replaced by the project id.
    EXPECT_EQ(gee::crm_display_name("项目", "oq-id-0001"), "oq-id-0001");
    EXPECT_EQ(gee::crm_display_name("abc", "oq-id-0001"), "oq-id-0001");
    EXPECT_EQ(gee::crm_display_name(" Fine name ", "oq-id-0001"), "Fine name");
    // A blank id means no billing account and is not an error, unlike the bare `billingAccounts/`
    // prefix.
    EXPECT_EQ(gee::validate_billing_account_id("  ").value(), std::nullopt);
}

TEST(ProjectCreationRules, OperationsArePolledOnlyAtTheirApisOrigin) {
    const std::string crm = "http://127.0.0.1:9/v3";
    // The last argument joins the base and a relative name: `x` gives /v3/operations/x with
    // `/operations/` and /v1/x with `/`. An absolute address on the same host and port is used as
    // it stands; one on another host is refused.
    EXPECT_EQ(gee::operation_poll_url(crm, "operations/x", "/").value(), crm + "/operations/x");
    EXPECT_EQ(gee::operation_poll_url(crm, "x", "/operations/").value(), crm + "/operations/x");
    EXPECT_EQ(gee::operation_poll_url("http://127.0.0.1:8/v1", "x", "/").value(), "http://127.0.0.1:8/v1/x");
    EXPECT_EQ(gee::operation_poll_url(crm, "http://127.0.0.1:9/v3/operations/y", "/").value(),
              "http://127.0.0.1:9/v3/operations/y");
    EXPECT_THAT(gee::operation_poll_url(crm, "https://evil.test/v3/operations/y", "/"),
                FailsWith(IsError(AppError::Kind::GCloud,
                                  "operation 地址与 API 不同源，已拒绝: https://evil.test/v3/operations/y")));
}

}  // namespace
}  // namespace orbiquill::test
