// The reading commands of the Cloud project features through the command table: listing, status, the registration
// check, members and billing accounts.
#include "cloud_projects_fixture.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;

// Builds {"payload": {key: value}}, the argument object of the commands. The double braces matter:
// a single pair around key and value would make an array of two strings.
Json payload(const char* key, const std::string& value) {
    return {{"payload", {{key, value}}}};
}

TEST_F(CloudProjectsTest, ListingFollowsEveryPageAndMarksTheProjects) {
    world.fake.change([](auto& state) {
        auto made = GoogleFake::made_project("oq-made-01", "");
        state.projects = {made,
                          {.id = "plain-proj", .display_name = "Plain", .labels = {{"earth-engine", ""}}},
                          {.id = "own-label", .display_name = "x", .labels = {{"orbiquill", "y"}}}};
        // Three projects at two per page force a second request, whatever page size the client
        // asks for.
        state.project_page_size = 2;
    });
    const auto listed = invoke("detect_gee_projects_cmd");
    ASSERT_THAT(listed, Succeeds());
    EXPECT_EQ(listed->at("account"), "researcher@example.org");
    ASSERT_EQ(listed->at("projects").size(), 3u);
    EXPECT_THAT(listed->at("projects")[0],
                IsJson(R"({"projectId":"oq-made-01","name":"oq-made-01","projectNumber":"100010",)"
                       R"("lifecycleState":"ACTIVE","createTime":"2026-12-28T10:00:00.000Z",)"
                       R"("labels":{"orbiquill-purpose":"noncommercial"},"earthEngineEnabled":null,)"
                       R"("createdByOrbiquill":true})"));
    // An Earth Engine label turns earthEngineEnabled to true; without one, as in the first
    // project, the field is null, not false.
    EXPECT_THAT(
        listed->at("projects")[1],
        IsJson(HasSubstr(R"("labels":{"earth-engine":""},"earthEngineEnabled":true,"createdByOrbiquill":false})")));
    // A label named just "orbiquill" does not mark a project as made by the application.
    EXPECT_EQ(listed->at("projects")[2].at("createdByOrbiquill"), false);
    const auto pages = world.fake.requests(Api::ResourceManager, "/v1/projects");
    ASSERT_EQ(pages.size(), 2u);
    // The client asks for 200 per page and repeats that size next to the token, so both pages are
    // requested alike.
    EXPECT_EQ(pages[0].query, "pageSize=200");
    EXPECT_EQ(pages[1].query, "pageSize=200&pageToken=page-2");
}

TEST_F(CloudProjectsTest, ProjectElementsAreReadByTheirOwnRules) {
    // Returns the encoded summary, or "none" where the parser gives no project for the element.
    const auto summary = [](const char* text) {
        const auto parsed = gee::parse_project_summary(Json::parse(text));
        return parsed ? json::to_compact(json::encode(*parsed)) : std::string("none");
    };
    // An element needs an id that is a string and not blank; otherwise it yields no project.
    EXPECT_EQ(summary(R"({"name":"x"})"), "none");
    EXPECT_EQ(summary(R"({"projectId":"  "})"), "none");
    EXPECT_EQ(summary(R"({"projectId":5})"), "none");
    // Id, name and label values are trimmed, and displayName and state are accepted as sources of
    // name and lifecycleState. The number 12 is not a string, so projectNumber is null. Blank and
    // non-string labels are dropped from the output, yet the blank earth_engine label still sets
    // earthEngineEnabled, while orbiquill-x with the number 7 does not set createdByOrbiquill.
    EXPECT_EQ(summary(R"({"projectId":" p1 ","displayName":" D ","state":"DELETE_REQUESTED","projectNumber":12,)"
                      R"("labels":{"a":" v ","b":"  ","c":3,"orbiquill-x":7,"earth_engine":"  "}})"),
              R"({"projectId":"p1","name":"D","projectNumber":null,"lifecycleState":"DELETE_REQUESTED",)"
              R"("createTime":null,"labels":{"a":"v"},"earthEngineEnabled":true,"createdByOrbiquill":false})");
}

TEST_F(CloudProjectsTest, AListingFailureNamesWhatWentWrong) {
    // The second case carries status 502, but its body is not JSON, so the user sees a parse
    // failure and not the status. The third drops the connection and gives no answer to read.
    const std::pair<GoogleFake::Script, std::string> cases[] = {
        {{403, google_error(403, "denied").dump()}, "Cloud Resource Manager 请求失败 (HTTP 403): denied"},
        {{502, "<html>bad gateway</html>"}, "解析项目列表响应失败: "},
        {{.drop = true}, "请求项目列表网络失败: "},
    };
    for (const auto& [script, text] : cases) {
        world.fake.script(Api::ResourceManager, "GET", "/v1/projects", {script});
        const auto listed = invoke("detect_gee_projects_cmd");
        ASSERT_FALSE(listed);
        EXPECT_THAT(listed.error().at("message").get<std::string>(), HasSubstr(text));
    }
}

TEST_F(CloudProjectsTest, StatusMakesFourRequestsInOrder) {
    world.fake.change([](auto& state) {
        // One service is switched off, so allApisEnabled must come out false although earthengine
        // is enabled, while billing and registration are still read and reported.
        auto made = GoogleFake::made_project("oq-status-01", "REGISTERED_NOT_COMMERCIALLY");
        made.services["storage.googleapis.com"] = "DISABLED";
        made.billing_account = "0A-1B";
        state.projects = {made};
    });
    // The spaces around the id must be gone in the reply and in the request paths below.
    const auto status = invoke("get_gee_project_status_cmd", payload("projectId", " oq-status-01 "));
    ASSERT_THAT(status, Succeeds());
    // The registration link starts with the code editor's address, which here is that of the fake
    // and known only at run time.
    const auto editor = world.fake.base(Api::CodeEditor);
    EXPECT_THAT(*status, IsJson(R"({"projectId":"oq-status-01","apis":[{"api":"earthengine.googleapis.com",)"
                                R"("state":"ENABLED","enabled":true},{"api":"storage.googleapis.com",)"
                                R"("state":"DISABLED","enabled":false}],"allApisEnabled":false,)"
                                R"("billingEnabled":true,"billingAccountId":"0A-1B","isRegistered":true,)"
                                R"("registrationState":"REGISTERED_NOT_COMMERCIALLY","registrationUrl":")" +
                                editor + R"(/register?project=oq-status-01"})"));
    // The list leaves out the token exchange and compares order as well as content, so running
    // these queries in parallel or in another sequence would break it.
    EXPECT_EQ(api_requests(), (std::vector<std::string>{
                                  "GET /v1/projects/oq-status-01/services/earthengine.googleapis.com",
                                  "GET /v1/projects/oq-status-01/services/storage.googleapis.com",
                                  "GET /v1/projects/oq-status-01/billingInfo",
                                  "GET /v1/projects/oq-status-01/config",
                              }));
    const auto config = world.fake.requests(Api::EarthEngine, "/v1/projects/oq-status-01/config");
    // Only the Earth Engine read is expected to name the project in this header. Request 0 is the
    // token exchange, because the fixture empties the token cache, so request 1 below is the first
    // service query.
    EXPECT_EQ(config.at(0).headers.at("x-goog-user-project"), "oq-status-01");
    EXPECT_FALSE(world.fake.requests().at(1).headers.contains("x-goog-user-project"));
}

TEST_F(CloudProjectsTest, StatusReadsEachAnswerByItsOwnRule) {
    const std::string su = "/v1/projects/oq-status-03/services/";
    // The first three fields are raw response bodies; expected is a piece of the encoded status
    // that starts inside the earthengine entry.
    struct Case {
        const char* earth_engine;
        const char* billing;
        const char* config;
        const char* expected;
    };
    // In the first case "enabled" in lower case is passed on as the state but does not count as
    // enabled, and an empty config gives the unspecified registration state. In the second,
    // billingEnabled is the text "true" and not a boolean, so it reads as false, and an account
    // name without the billingAccounts/ prefix gives a null id.
    const Case cases[] = {
        {R"({"state":"enabled"})", R"({"billingAccountName":"billingAccounts/"})", "{}",
         R"("state":"enabled","enabled":false},{"api":"storage.googleapis.com","state":"UNKNOWN","enabled":false}],)"
         R"("allApisEnabled":false,"billingEnabled":false,"billingAccountId":"","isRegistered":false,)"
         R"("registrationState":"REGISTRATION_STATE_UNSPECIFIED",)"},
        {R"({"state":"ENABLED"})", R"({"billingEnabled":"true","billingAccountName":"0A-1B"})",
         R"({"registrationState":"REGISTERED_COMMERCIALLY"})",
         R"("state":"ENABLED","enabled":true},{"api":"storage.googleapis.com","state":"UNKNOWN","enabled":false}],)"
         R"("allApisEnabled":false,"billingEnabled":false,"billingAccountId":null,"isRegistered":true,)"
         R"("registrationState":"REGISTERED_COMMERCIALLY",)"},
    };
    // Scripted once for both cases: a service answer without a state reads as UNKNOWN and keeps
    // allApisEnabled false.
    world.fake.script(Api::ServiceUsage, "GET", su + "storage.googleapis.com", {{200, "{}"}});
    for (const auto& c : cases) {
        world.fake.script(Api::ServiceUsage, "GET", su + "earthengine.googleapis.com", {{200, c.earth_engine}});
        world.fake.script(Api::Billing, "GET", "/v1/projects/oq-status-03/billingInfo", {{200, c.billing}});
        world.fake.script(Api::EarthEngine, "GET", "/v1/projects/oq-status-03/config", {{200, c.config}});
        const auto status = invoke("get_gee_project_status_cmd", payload("projectId", "oq-status-03"));
        ASSERT_THAT(status, Succeeds());
        EXPECT_THAT(*status, IsJson(HasSubstr(c.expected)));
    }
}

TEST_F(CloudProjectsTest, StatusFailsWholeAndRefusesBadIdsBeforeAnyRequest) {
    // These ids have capitals, a start with "google" in an otherwise well-formed id, a hyphen at
    // the end, and too few characters.
    for (const char* id : {"My-Project", "googlemaps-01", "proj-", "abc"}) {
        const auto status = invoke("get_gee_project_status_cmd", payload("projectId", id));
        ASSERT_FALSE(status) << id;
        EXPECT_THAT(status.error().at("message").get<std::string>(), HasSubstr(std::string("无效的 projectId `") + id));
    }
    // Counts every request including the token exchange, so the id must be checked before a token
    // is even fetched.
    EXPECT_TRUE(world.fake.requests().empty());

    world.fake.change([](auto& state) { state.projects = {GoogleFake::made_project("oq-status-02", "REGISTERED")}; });
    // The message holds text shaped like an access token, to show that error details are masked
    // before they reach the user.
    world.fake.script(Api::ServiceUsage, "GET", "/v1/projects/oq-status-02/services/earthengine.googleapis.com",
                      {{403, google_error(403, "no access for ya29.a0FakeAccessToken1xXxXxXxXxXx").dump()}});
    auto status = invoke("get_gee_project_status_cmd", payload("projectId", "oq-status-02"));
    ASSERT_FALSE(status);
    // One failed query fails the whole command; no partial status is returned. The token keeps its
    // ya29. prefix and loses the rest.
    EXPECT_EQ(status.error(),
              gcloud_error("查询 API `earthengine.googleapis.com` 状态失败 (HTTP 403): no access for ya29.[REDACTED]"));

    // Takes the scripted 403 out of the way: the next run gets past this query and fails only at
    // the config read.
    world.fake.script(Api::ServiceUsage, "GET", "/v1/projects/oq-status-02/services/earthengine.googleapis.com", {{0}});
    world.fake.change([](auto& state) {
        state.projects.clear();
        state.projects.push_back(GoogleFake::made_project("oq-status-02", ""));
    });
    // Here a 404 from the config read is an error, whereas the registration check in the next test
    // answers with "not registered" after its retries.
    world.fake.script(Api::EarthEngine, "GET", "/v1/projects/oq-status-02/config",
                      {{404, google_error(404, "gone").dump()}});
    status = invoke("get_gee_project_status_cmd", payload("projectId", "oq-status-02"));
    EXPECT_EQ(status.error(), gcloud_error("读取 Earth Engine 注册状态失败 (HTTP 404): gone"));
}

TEST_F(CloudProjectsTest, TheRegistrationCheckToleratesSixRefusals) {
    const FakeClock clock;
    // The argument may also be an array holding just the id. The project does not exist in the
    // fake, so each config read ends in a 404, and the command still succeeds with the unspecified
    // state.
    const auto check = invoke("check_gee_project_registration_cmd", {{"payload", Json::array({"oq-missing-1"})}});
    ASSERT_THAT(check, Succeeds());
    EXPECT_EQ(check->at("isRegistered"), false);
    EXPECT_EQ(check->at("registrationState"), "REGISTRATION_STATE_UNSPECIFIED");
    EXPECT_EQ(world.fake.requests(Api::EarthEngine, "/v1/projects/oq-missing-1/config").size(), 6u);
    // This prefix matches the numbered attempts only. The closing message has other words at that
    // place, so the count is 6 and not 7.
    EXPECT_EQ(log.count("读取 EE ProjectConfig 第 "), 6u);
    EXPECT_EQ(log.count("读取 EE ProjectConfig 第 6 次失败: HTTP 404: Project not found."), 1u);
    EXPECT_EQ(log.count("读取 EE ProjectConfig 最终失败: HTTP 404: Project not found.，要求手动注册"), 1u);

    // The state is compared without regard to case and outer spaces, unlike the service state, but
    // it is returned exactly as received.
    world.fake.change([](auto& state) { state.projects = {GoogleFake::made_project("oq-late-01", " registered ")}; });
    EXPECT_THAT(invoke("check_gee_project_registration_cmd", payload("projectId", "oq-late-01")),
                SucceedsWith(IsJson(HasSubstr(R"({"isRegistered":true,"registrationState":" registered ",)"))));
    // The array form takes one id; two elements are refused.
    EXPECT_FALSE(invoke("check_gee_project_registration_cmd", {{"payload", Json::array({"a", "b"})}}));
}

TEST_F(CloudProjectsTest, MembersComeOutInKindThenPrincipalOrder) {
    // The second binding mixes a role with spaces, a number, a blank member, a capitalised kind
    // and a user without a name. The third has a blank role and the fourth has a string where a
    // list belongs, so neither adds a member. The last repeats user:a as editor, which must not
    // list the role twice.
    Json bindings = Json::array({
        {{"role", "roles/viewer"}, {"members", {"group:team", "user:b", " user:a ", "allUsers", "serviceAccount:x"}}},
        {{"role", " roles/editor "}, {"members", {"user:a", 5, "  ", "User:x", "user:"}}},
        {{"role", "  "}, {"members", {"user:z"}}},
        {{"role", "roles/owner"}, {"members", "user:a"}},
        {{"role", "roles/editor"}, {"members", {"user:a"}}},
    });
    world.fake.change([&](auto& state) {
        auto made = GoogleFake::made_project("oq-team-01", "");
        made.bindings = bindings;
        state.projects = {made};
    });
    const auto members = invoke("detect_gee_project_members_cmd", payload("projectId", "oq-team-01"));
    ASSERT_THAT(members, Succeeds());
    // Kinds come in a fixed order, users first and unknown last, and principals are sorted within
    // a kind. "user:" has nothing after the colon, so the whole text serves as its principal and
    // sorts behind "b". The roles of user:a are sorted too, editor before viewer, although viewer
    // came first. bindingCount is 5 because it includes the bindings that gave no member.
    EXPECT_THAT(
        *members,
        IsJson(R"({"projectId":"oq-team-01","account":"researcher@example.org","members":[)"
               R"({"member":"user:a","kind":"user","principal":"a","roles":["roles/editor","roles/viewer"]},)"
               R"({"member":"user:b","kind":"user","principal":"b","roles":["roles/viewer"]},)"
               R"({"member":"user:","kind":"user","principal":"user:","roles":["roles/editor"]},)"
               R"({"member":"group:team","kind":"group","principal":"team","roles":["roles/viewer"]},)"
               R"({"member":"serviceAccount:x","kind":"serviceAccount","principal":"x","roles":["roles/viewer"]},)"
               R"({"member":"allUsers","kind":"allUsers","principal":"allUsers","roles":["roles/viewer"]},)"
               R"({"member":"User:x","kind":"unknown","principal":"User:x","roles":["roles/editor"]}],)"
               R"("bindingCount":5})"));
    const auto asked = world.fake.requests(Api::ResourceManager, "/v3/projects/oq-team-01:getIamPolicy");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, "{}");
}

TEST_F(CloudProjectsTest, MemberPoliciesAndIdsAreChecked) {
    // An object with an etag is taken for a policy whose bindings are malformed, while one with
    // only a version is not recognised as a policy at all. The third shows that a policy nested
    // under "policy" is accepted; its empty error text marks the case that must succeed.
    const std::pair<const char*, std::string> answers[] = {
        {R"({"etag":"x"})", "IAM bindings 格式异常"},
        {R"({"version":1})", "IAM 响应缺少 policy / bindings"},
        {R"({"policy":{"bindings":[{"role":"roles/a","members":["user:q"]}]}})", ""},
    };
    for (const auto& [body, error] : answers) {
        world.fake.script(Api::ResourceManager, "POST", "/v3/projects/oq-team-02:getIamPolicy", {{200, body}});
        const auto members = invoke("detect_gee_project_members_cmd", payload("projectId", "oq-team-02"));
        if (error.empty()) {
            ASSERT_THAT(members, Succeeds());
            EXPECT_EQ(members->at("members").size(), 1u);
        } else {
            EXPECT_EQ(members.error(), gcloud_error(error)) << body;
        }
    }
    world.fake.script(Api::ResourceManager, "POST", "/v3/projects/oq-team-02:getIamPolicy",
                      {{403, google_error(403, "nope").dump()}});
    // This command adds the reason phrase to the status, "403 Forbidden", where the service query
    // above reports the bare number.
    EXPECT_EQ(invoke("detect_gee_project_members_cmd", payload("projectId", "oq-team-02")).error(),
              gcloud_error("读取项目 IAM 策略失败 (HTTP 403 Forbidden): nope"));
    // Each id breaks one rule and must be answered with the text of that rule, so the checks have
    // to stay separate.
    const std::pair<const char*, const char*> ids[] = {{"abc", "长度须为 6–30"},
                                                       {"1abcdef", "须以小写字母开头"},
                                                       {"abcdef-", "不能以 `-` 结尾"},
                                                       {"ab_cdef", "仅允许 a-z / 0-9 / `-`"}};
    // The fake still holds the requests made above, so the test compares counts instead of
    // expecting none.
    const auto before = world.fake.requests().size();
    for (const auto& [id, rule] : ids) {
        EXPECT_EQ(invoke("detect_gee_project_members_cmd", payload("projectId", id)).error(),
                  gcloud_error(std::string("无效的 projectId `") + id + "`：" + rule));
    }
    EXPECT_EQ(world.fake.requests().size(), before);

    // Credentials written without an address leave the account unknown. The members can still be
    // read, and the account is reported as null.
    world.write_adc();
    world.fake.script(Api::ResourceManager, "POST", "/v3/projects/oq-team-02:getIamPolicy",
                      {{200, R"({"bindings":[]})"}});
    EXPECT_EQ(invoke("detect_gee_project_members_cmd", payload("projectId", "oq-team-02"))->at("account"), nullptr);
}

}  // namespace
}  // namespace orbiquill::test
