// The account commands through the real command table: detection, the organisation choice, sign-out and sign-in again.
#include "config/state.h"
#include "features/account/gcloud_login.h"
#include "features/projects/ee_registration_poll.h"
#include "google/google_auth.h"
#include "overrides.h"
#include "support/app_fixture.h"
#include "support/google_world.h"

namespace orbiquill::test {
namespace {

using Api = GoogleFake::Api;
using testing::HasSubstr;

// The complete reply when nobody is signed in: the account fields are null rather than missing.
constexpr const char* kSignedOut =
    R"({"isLog":false,"account":null,"username":null,"organization":null,"organizations":[],"canCreateProjects":false})";

// Runs commands by name through the application, with gcloud and the Google services replaced by
// those in GoogleWorld. Tests prepare settings and credentials, invoke a command, then compare the
// reply, the stored settings, the recorded requests and the log.
class GoogleAccountTest : public AppTest {
protected:
    GoogleAccountTest() {
        google::clear_access_token_cache();
        // Called in the constructor body because world, a member of this class, is complete by
        // then and the application can find the fakes.
        start();
    }
    // The members of this class are destroyed before those of its base, so background work has to
    // stop here, while world still exists.
    ~GoogleAccountTest() override { app.runtime().shutdown(kPatience); }

    config::GlobalConfigState& settings() { return app.state<config::GlobalConfigState>(); }
    config::GCloudConfig gcloud() { return settings().snapshot().gcloud; }
    // Replaces the whole gcloud section. The assertion ends only this helper when it fails; the
    // calling test carries on.
    void store(const config::GCloudConfig& gcloud) {
        ASSERT_TRUE(settings().update([&gcloud](config::AppSettings& all) { all.gcloud = gcloud; }));
    }

    // Ids count up from 100. The display names end in a space on purpose, so that tests can see it
    // trimmed. The permissions are the same for each organisation added by one call.
    void add_organizations(int count, const std::set<std::string>& permissions = {"resourcemanager.projects.create"}) {
        world.fake.change([&](auto& state) {
            for (int i = 0; i < count; ++i) {
                state.organizations.push_back({std::to_string(100 + i), "org" + std::to_string(i) + ".test ",
                                               "C" + std::to_string(i), permissions});
            }
        });
    }

    Json detect() { return invoke("detect_gee_account_cmd").value(); }
    gee::EeRegistrationPollRegistry& polls() { return app.state<gee::EeRegistrationPollRegistry>(); }

    // Counts gcloud runs by their first argument, which every recorded call must have.
    std::size_t gcloud_runs(const std::string& first_arg) const {
        std::size_t count = 0;
        for (const auto& call : world.tools.calls("gcloud")) count += call.args.front() == first_arg;
        return count;
    }

    GoogleWorld world;
    // Every field is filled in, so that comparing with it shows exactly which ones a command kept
    // or cleared.
    const config::GCloudConfig kept{.executable_path = "/opt/gcloud/bin/gcloud",
                                    .current_project = "p-1",
                                    .active_account = "old@example.org",
                                    .username = "old",
                                    .organization_id = "9",
                                    .organization_display_name = "nine.test",
                                    .organization_directory_customer_id = "C9",
                                    .organizations = {{"9", "nine.test", "C9", true}}};
};

TEST_F(GoogleAccountTest, NobodySignedInIsFoundWithoutAProcessOrARequest) {
    store(kept);
    EXPECT_THAT(detect(), IsJson(kSignedOut));
    EXPECT_TRUE(world.tools.calls("gcloud").empty());
    EXPECT_TRUE(world.fake.requests().empty());
    // Detection clears the account and its organisations but keeps the executable path and the
    // project.
    EXPECT_EQ(gcloud(), (config::GCloudConfig{.executable_path = kept.executable_path, .current_project = "p-1"}));
}

TEST_F(GoogleAccountTest, TheAccountComesFromTheFirstSourceThatHasOne) {
    // The first three fields are what the credentials file, the gcloud configuration and the
    // gcloud account list offer; the last is the expected part of the reply.
    struct Case {
        std::optional<std::string> adc_account;
        std::optional<std::string> configured;
        std::optional<std::string> listed;
        std::string account_and_name;
    };
    const Case cases[] = {
        {" ada@example.org ", "cfg@example.org", std::nullopt, R"("account":"ada@example.org","username":"ada")"},
        {"(unset)", "cfg@example.org", std::nullopt, R"("account":"cfg@example.org","username":"cfg")"},
        {"no-at-sign", "(unset)",
         R"([{"account":"noat","status":"ACTIVE"},{"account":"lister@example.org","status":"CREDENTIALED"}])",
         R"("account":"lister@example.org","username":"lister")"},
        {std::nullopt, std::nullopt,
         R"([{"account":"a@x.test","status":"x"},{"account":"b@x.test","status":" active "}])",
         R"("account":"b@x.test","username":"b")"},
        {std::nullopt, std::nullopt, "[1, {\"account\": 5}]",
         R"("account":"researcher@example.org","username":"Ada Researcher")"},
        {"@example.org", std::nullopt, std::nullopt, R"("account":"@example.org","username":"@example.org")"},
    };
    for (const auto& c : cases) {
        world.write_adc(c.adc_account);
        // Files left by the previous case would otherwise answer for this one.
        fs::remove(world.config / "standin-account");
        fs::remove(world.config / "standin-accounts.json");
        if (c.configured) put_file(world.config / "standin-account", *c.configured);
        if (c.listed) put_file(world.config / "standin-accounts.json", *c.listed);
        EXPECT_THAT(detect(), IsJson(R"({"isLog":true,)" + c.account_and_name +
                                     R"(,"organization":null,"organizations":[],"canCreateProjects":true})"));
    }
    // The probe asked the fake, with the token on its standard input rather than in its program text.
    const auto asked = world.fake.requests(Api::UserInfo, "/oauth2/v3/userinfo");
    // One request over all six cases: only the fifth, where no local source has an account, had to
    // ask.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_THAT(asked.front().headers.at("authorization"), testing::StartsWith("Bearer ya29."));
    EXPECT_EQ(gcloud().active_account, "@example.org");

    world.write_adc();
    // A blank name counts as none, so the part before the @ is used.
    world.fake.change([](auto& state) { state.name = "  "; });
    EXPECT_THAT(detect(), IsJson(HasSubstr(R"("account":"researcher@example.org","username":"researcher")")));
    // When even the last source fails, the user still counts as signed in, only without an
    // account.
    world.fake.script(Api::UserInfo, "GET", "/oauth2/v3/userinfo", {{401, "{}"}});
    EXPECT_THAT(detect(), IsJson(R"({"isLog":true,"account":null,"username":null,"organization":null,)"
                                 R"("organizations":[],"canCreateProjects":true})"));
}

TEST_F(GoogleAccountTest, OrganisationsArePagedAndAFailedPageKeepsTheEarlierOnes) {
    world.write_adc("ada@example.org");
    add_organizations(60);
    // Status 0 lets the fake give its normal answer, so the first page arrives and the second
    // request fails.
    world.fake.script(Api::ResourceManager, "POST", "/v1/organizations:search",
                      {{.status = 0}, {500, R"({"error":{"code":500,"message":"boom"}})"}});
    const auto found = detect();
    // Of the 60 organisations, the 50 on the first page are kept and the ten behind the failed
    // request are missing; detection itself succeeds.
    EXPECT_EQ(found.at("organizations").size(), 50u);
    EXPECT_THAT(
        found.at("organization"),
        IsJson(
            R"({"organizationId":"100","displayName":"org0.test","directoryCustomerId":"C0","canCreateProjects":true})"));
    EXPECT_EQ(log.count("组织探测失败 HTTP 500 Internal Server Error: boom"), 1u);
    const auto searches = world.fake.requests(Api::ResourceManager, "/v1/organizations:search");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].body, R"({"pageSize":50})");
    // The second request repeats the page size and passes on the page token from the first answer.
    EXPECT_EQ(searches[1].body, R"({"pageSize":50,"pageToken":"page-50"})");
    EXPECT_EQ(world.fake.requests().back().headers.at("content-type"), "application/json");
    EXPECT_EQ(gcloud().organizations.size(), 50u);
    EXPECT_EQ(gcloud().organization_display_name, "org0.test");
}

TEST_F(GoogleAccountTest, AFailedPermissionTestWithholdsTheRightAndTheStoredChoiceWins) {
    world.write_adc("ada@example.org");
    add_organizations(3, {});
    // Only organisation 102 may create projects, so the default choice has to skip the first two.
    world.fake.change([](auto& state) { state.organizations[2].permissions = {"resourcemanager.projects.create"}; });
    world.fake.script(Api::ResourceManager, "POST", "/v3/organizations/101:testIamPermissions",
                      {{403, R"({"error":{"code":403,"message":"denied"}})"}});

    auto found = detect();
    EXPECT_EQ(found.at("organizations").size(), 3u);
    // A failed permission test leaves the organisation in the list, without the right.
    EXPECT_EQ(found.at("organizations")[1].at("canCreateProjects"), false);
    EXPECT_EQ(found.at("organization").at("organizationId"), "102");  // the first that may create projects
    EXPECT_EQ(found.at("canCreateProjects"), true);
    EXPECT_EQ(log.count("组织 101 权限探测失败 HTTP 403 Forbidden: denied"), 1u);

    auto stored = gcloud();
    // Padded with spaces to show that the stored id is trimmed before it is compared and written
    // back.
    stored.organization_id = " 101 ";
    store(stored);
    found = detect();
    EXPECT_EQ(found.at("organization").at("organizationId"), "101");
    // The overall right follows the chosen organisation, although 102 in the list could still
    // create projects.
    EXPECT_EQ(found.at("canCreateProjects"), false);
    EXPECT_EQ(gcloud().organization_id, "101");
}

TEST_F(GoogleAccountTest, ABrokenRefreshTokenFailsDetectionAndKeepsTheSettings) {
    store(kept);
    world.write_adc();
    // The fake now accepts a different refresh token, so the one in the credentials file is
    // refused.
    world.fake.change([](auto& state) { state.refresh_tokens = {"1//0another"}; });
    const auto reply = invoke("detect_gee_account_cmd");
    ASSERT_FALSE(reply);
    EXPECT_THAT(reply.error(), IsJson(R"({"success":false,"code":"GCLOUD_AUTH_ERROR","message":"gcloud 运行遭遇阻碍。)"
                                      R"(详情: OAuth 换取 access token 失败: Bad Request"})"));
    // A failed detection must not be taken for a sign-out: the stored account stays.
    EXPECT_EQ(gcloud(), kept);
}

TEST_F(GoogleAccountTest, ARefusedAddressFailsTheOperationBeforeAnythingIsSent) {
    store(kept);
    world.write_adc("ada@example.org");
    // Each address in turn is plain http to a host that is not the local machine, which is
    // refused.
    for (const auto* address :
         {&overrides::kGoogleOAuth, &overrides::kCloudResourceManager, &overrides::kGoogleUserInfo}) {
        const ScopedEnv refused(address->variable, "http://example.com");
        const auto message = std::string(address->variable) + " 必须是 https 地址或本机回环地址";
        EXPECT_THAT(invoke("detect_gee_account_cmd"), FailsWith(IsJson(HasSubstr(message))));
        // Sign-out and the token exchange are tried for the OAuth address alone, since that is
        // where they send their requests.
        if (address == &overrides::kGoogleOAuth) {
            EXPECT_THAT(invoke("logout_gee_account_cmd"), FailsWith(IsJson(HasSubstr(message))));
            EXPECT_THAT(google::get_access_token(google::load_adc_credentials(world.root).value()),
                        FailsWith(IsError(AppError::Kind::Config, message)));
        }
    }
    // Holds for all three rounds: even with a bad user info address no token was requested first,
    // so the addresses are checked before any request.
    EXPECT_TRUE(world.fake.requests().empty());
    // The refused sign-out stopped before deleting the local credentials.
    EXPECT_TRUE(fs::exists(world.adc_file()));
    EXPECT_EQ(gcloud(), kept);
}

TEST_F(GoogleAccountTest, OnlyAStoredOrganisationCanBeChosen) {
    auto stored = kept;
    // The second organisation has an empty display name and a blank customer id, to compare what
    // is stored with what is shown.
    stored.organizations = {{"9", "nine.test", "C9", true}, {"ab", "", " ", false}};
    store(stored);
    const auto choose = [this](const std::string& id) {
        return invoke("set_active_gee_organization_cmd", {{"payload", {{"organizationId", id}}}});
    };
    // An id of spaces is empty once trimmed and gets its own message.
    EXPECT_THAT(choose("  "), FailsWith(IsJson(HasSubstr(R"("message":"organizationId 不能为空")"))));
    // Ids are compared with case, so "AB" does not match the stored "ab".
    EXPECT_THAT(choose("AB"), FailsWith(IsJson(HasSubstr("组织 `AB` 不在已探测列表中，请先刷新 Google 账号"))));
    EXPECT_TRUE(events.payloads("gee-active-organization-changed").empty());

    const auto chosen = choose(" ab ");
    ASSERT_THAT(chosen, Succeeds());
    EXPECT_THAT(*chosen,
                IsJson(R"({"organization":{"organizationId":"ab","displayName":null,"directoryCustomerId":null,)"
                       R"("canCreateProjects":false},"organizations":[{"organizationId":"9","displayName":)"
                       R"("nine.test","directoryCustomerId":"C9","canCreateProjects":true},{"organizationId":)"
                       R"("ab","displayName":null,"directoryCustomerId":null,"canCreateProjects":false}],)"
                       R"("canCreateProjects":false})"));
    // The event is sent once and carries the same data as the reply.
    EXPECT_EQ(events.payloads("gee-active-organization-changed"), std::vector{*chosen});
    EXPECT_EQ(gcloud().organization_id, "ab");
    EXPECT_EQ(gcloud().organization_display_name, "");
    // The settings keep the blank exactly as it was detected; only the reply turns it into null.
    EXPECT_EQ(gcloud().organization_directory_customer_id, " ");
    EXPECT_TRUE(world.fake.requests().empty());
}

TEST_F(GoogleAccountTest, SigningOutWhenNobodyIsSignedInChangesOnlyTheSettings) {
    store(kept);
    // Two polls are registered so that the log can show that every one was cancelled and counted.
    const auto first = gee::register_ee_registration_poll(polls(), "oq-poll-01");
    const auto second = gee::register_ee_registration_poll(polls(), "oq-poll-02");
    const auto expected = R"({"success":true,"previousAccount":"old@example.org","revokedRemote":false,)"
                          R"("localCleared":true,"message":"当前未登录 Google 账号"})";
    // There is no credentials file, so the previous account comes from the settings.
    EXPECT_THAT(invoke("logout_gee_account_cmd"), SucceedsWith(IsJson(expected)));
    // Unlike detection, sign-out drops the project too and leaves only the executable path.
    EXPECT_EQ(gcloud(), (config::GCloudConfig{.executable_path = kept.executable_path}));
    // A sign-out stops the registration polls too.
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(second.stop_requested());
    EXPECT_EQ(log.count("[log_out_gee][INFO] 已取消 EE 注册后台轮询 2 个"), 1u);
    // The first sign-out emptied the settings, so no previous account is left to report.
    EXPECT_THAT(invoke("logout_gee_account_cmd"),
                SucceedsWith(IsJson(R"({"success":true,"previousAccount":null,"revokedRemote":false,)"
                                    R"("localCleared":true,"message":"当前未登录 Google 账号"})")));

    // A directory at the path of the credentials file does not count as being signed in, and it is
    // left in place.
    fs::create_directories(world.adc_file());
    EXPECT_THAT(invoke("logout_gee_account_cmd"), SucceedsWith(IsJson(HasSubstr("当前未登录 Google 账号"))));
    EXPECT_TRUE(fs::is_directory(world.adc_file()));
    EXPECT_TRUE(world.fake.requests().empty());
    EXPECT_TRUE(world.tools.calls("gcloud").empty());
}

TEST_F(GoogleAccountTest, SigningOutRevokesBothCredentialsAndReportsTheRemoteOutcome) {
    // A 400 with invalid_token counts as revoked, since the token no longer works. Other failures,
    // and a dropped connection, change only the message: the local sign-out succeeds in every
    // case.
    const std::pair<GoogleFake::Script, const char*> cases[] = {
        {{.status = 0}, "已退出 Google 账号，并撤销远端令牌"},
        {{400, R"({"error":"invalid_token"})"}, "已退出 Google 账号，并撤销远端令牌"},
        {{401, "{}"}, "已退出 Google 账号（本地凭证已清除）"},
        {{503, "{}"}, "已退出 Google 账号（本地凭证已清除）"},
        {{.drop = true}, "已退出 Google 账号（本地凭证已清除）"},
    };
    for (const auto& [answer, message] : cases) {
        // The previous round cleared the settings and deleted the credentials, so each round
        // begins by signing in again.
        store(kept);
        world.fake.change([](auto& state) { state.refresh_tokens.insert("1//0fakeRefreshToken0001"); });
        world.write_adc(" ada@example.org ");
        world.fake.script(Api::OAuth, "POST", "/revoke", {answer});
        const auto reply = invoke("logout_gee_account_cmd");
        ASSERT_THAT(reply, Succeeds());
        EXPECT_EQ(reply->at("message"), message);
        EXPECT_EQ(reply->at("previousAccount"), "ada@example.org");
        EXPECT_EQ(reply->at("success"), true);
        EXPECT_FALSE(fs::exists(world.adc_file()));
        EXPECT_EQ(gcloud(), (config::GCloudConfig{.executable_path = kept.executable_path}));
    }
    const auto revoked = world.fake.requests(Api::OAuth, "/revoke");
    // The token is form-encoded: each slash in it becomes %2F.
    EXPECT_EQ(revoked.front().body, "token=1%2F%2F0fakeRefreshToken0001");
    EXPECT_EQ(revoked.front().headers.at("content-type"), "application/x-www-form-urlencoded");
    // One gcloud revocation for each of the five rounds, whether or not the remote one succeeded.
    EXPECT_EQ(gcloud_runs("auth"), 5u);
    EXPECT_EQ(world.tools.calls("gcloud").back().args,
              (std::vector<std::string>{"auth", "revoke", "--all", "--quiet"}));
    EXPECT_EQ(log.count("[log_out_gee][INFO] 远端 refresh_token revoke 完成 status=400 Bad Request"), 1u);
    EXPECT_EQ(log.count("[log_out_gee][WARN] 远端 revoke 非成功状态: 503 Service Unavailable"), 1u);

    // Unreadable credentials are deleted without a revocation, and a missing gcloud is only a warning.
    put_file(world.adc_file(), "{not json");
    fs::remove(world.gcloud);
    EXPECT_THAT(invoke("logout_gee_account_cmd"),
                SucceedsWith(IsJson(R"({"success":true,"previousAccount":null,"revokedRemote":false,)"
                                    R"("localCleared":true,"message":"已退出 Google 账号（本地凭证已清除）"})")));
    // Still the five requests from the loop: without a readable refresh token there is nothing to
    // send.
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/revoke").size(), 5u);
    EXPECT_EQ(log.count("准备 gcloud 失败，跳过 auth revoke: "), 1u);
}

TEST_F(GoogleAccountTest, SignInAgainSignsOutFirstAndReturnsTheLink) {
    world.write_adc("ada@example.org");
    const auto next_credentials = world.fake.adc_json();
    // One poll is registered before the new sign-in and one after it, to tell a sign-out that ran
    // from one that was refused.
    const auto before = gee::register_ee_registration_poll(polls(), "oq-poll-01");
    const auto reply = invoke("relogin_gee_account_cmd");
    ASSERT_THAT(reply, Succeeds());
    EXPECT_TRUE(before.stop_requested());
    const auto after = gee::register_ee_registration_poll(polls(), "oq-poll-02");
    // The reply joins the result of the sign-out with the link of the sign-in that is now waiting.
    EXPECT_THAT(*reply, IsJson(R"({"logout":{"success":true,"previousAccount":"ada@example.org","revokedRemote":true,)"
                               R"("localCleared":true,"message":"已退出 Google 账号，并撤销远端令牌"},)"
                               R"("authUrl":"https://accounts.google.com/o/oauth2/auth?x=1"})"));
    const auto refused = R"("message":"gcloud 运行遭遇阻碍。详情: Google 登录进行中，请稍后再退出")";
    EXPECT_THAT(invoke("logout_gee_account_cmd"), FailsWith(IsJson(HasSubstr(refused))));
    // Signing in again begins with a sign-out, so it fails with the sign-out's message while a
    // sign-in is pending.
    EXPECT_THAT(invoke("relogin_gee_account_cmd"), FailsWith(IsJson(HasSubstr(refused))));
    EXPECT_FALSE(after.stop_requested());  // a refused sign-out stops nothing

    world.approve(next_credentials);
    ASSERT_TRUE(eventually([this] { return !events.payloads("welcome-gcloud-auth-finished").empty(); }));
    EXPECT_FALSE(welcome::is_login_in_progress());
    // None of the secrets known to the fake may appear in the log, over the whole cycle of
    // sign-out and sign-in.
    for (const auto& secret : world.fake.secrets()) {
        for (const auto& line : log.lines()) EXPECT_THAT(line, testing::Not(HasSubstr(secret)));
    }
}

}  // namespace
}  // namespace orbiquill::test
