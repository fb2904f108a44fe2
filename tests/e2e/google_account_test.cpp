#include "support/google_world.h"
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using Api = GoogleFake::Api;

Json gcloud_error(const std::string& message) {
    return {{"success", false}, {"code", "GCLOUD_AUTH_ERROR"}, {"message", "gcloud 运行遭遇阻碍。详情: " + message}};
}

class GoogleAccountEndToEndTest : public testing::Test {
protected:
    TempHome home;
    GoogleWorld world;
};

TEST_F(GoogleAccountEndToEndTest, SignInDetectAndSignOut) {
    world.fake.change([](auto& state) {
        state.organizations.push_back({"123", "example.org", "C01", {"resourcemanager.projects.create"}});
    });
    const auto credentials = world.fake.adc_json();
    Headless host;
    EXPECT_THAT(host.call("logout_gee_account_cmd"),
                SucceedsWith(IsJson(R"({"success":true,"previousAccount":null,"revokedRemote":false,)"
                                    R"("localCleared":true,"message":"当前未登录 Google 账号"})")));
    EXPECT_TRUE(world.fake.requests().empty());
    EXPECT_TRUE(world.tools.calls("gcloud").empty());

    EXPECT_THAT(host.call("start_welcome_gcloud_login"),
                SucceedsWith(IsJson(R"({"authUrl":"https://accounts.google.com/o/oauth2/auth?x=1"})")));
    EXPECT_THAT(host.call("start_welcome_gcloud_login"), FailsWith(gcloud_error("已有 Google 登录流程正在进行")));
    for (const char* command : {"logout_gee_account_cmd", "relogin_gee_account_cmd"}) {
        EXPECT_THAT(host.call(command), FailsWith(gcloud_error("Google 登录进行中，请稍后再退出")));
    }

    world.approve(credentials);
    EXPECT_THAT(host.await_event("welcome-gcloud-auth-finished"),
                IsJson(R"({"success":true,"message":"Google Application Default Credentials 登录成功"})"));
    EXPECT_THAT(host.call("check_welcome_gcloud_login"),
                SucceedsWith(IsJson(R"({"loggedIn":true,"message":"Google Application Default Credentials 已就绪"})")));

    const auto detected = host.call("detect_gee_account_cmd");
    ASSERT_THAT(detected, Succeeds());
    EXPECT_THAT(*detected, IsJson(R"({"isLog":true,"account":"researcher@example.org","username":"Ada Researcher",)"
                                  R"("organization":{"organizationId":"123","displayName":"example.org",)"
                                  R"("directoryCustomerId":"C01","canCreateProjects":true},"organizations":[{)"
                                  R"("organizationId":"123","displayName":"example.org","directoryCustomerId":"C01",)"
                                  R"("canCreateProjects":true}],"canCreateProjects":true})"));
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/token").size(), 1u);
    EXPECT_THAT(host.call("get_settings").value().at("gcloud").at("active_account"), "researcher@example.org");

    const auto chosen = host.call("set_active_gee_organization_cmd", {{"payload", {{"organizationId", "123"}}}});
    ASSERT_THAT(chosen, Succeeds());
    EXPECT_EQ(host.await_event("gee-active-organization-changed"), *chosen);

    EXPECT_THAT(host.call("relogin_gee_account_cmd"),
                SucceedsWith(IsJson(R"({"logout":{"success":true,"previousAccount":"researcher@example.org",)"
                                    R"("revokedRemote":true,"localCleared":true,"message":)"
                                    R"("已退出 Google 账号，并撤销远端令牌"},)"
                                    R"("authUrl":"https://accounts.google.com/o/oauth2/auth?x=1"})")));
    EXPECT_FALSE(fs::exists(world.adc_file()));
    world.approve("exit 1");
    EXPECT_THAT(host.await_event("welcome-gcloud-auth-finished",
                                 [](const Json& payload) { return payload.at("success") == false; }),
                IsJson(R"({"success":false,"message":"Google ADC 登录失败，退出码: 1"})"));
    EXPECT_EQ(host.finish(), 0);

    const auto log = file_content(home.log_file());
    EXPECT_THAT(log, HasSubstr("已删除 ADC: "));
    for (const auto& secret : world.fake.secrets()) EXPECT_THAT(log, testing::Not(HasSubstr(secret)));
    EXPECT_THAT(log, testing::Not(HasSubstr("ya29.standinPrinted")));
}

TEST_F(GoogleAccountEndToEndTest, GcloudEndingWithoutALinkLeavesTheNextStartFree) {
    const ScopedEnv mode("ORBIQUILL_STANDIN_GCLOUD", "login-no-link");
    Headless host;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THAT(host.call("start_welcome_gcloud_login"),
                    FailsWith(gcloud_error("未从 gcloud 输出中解析到 Google 授权链接")));
    }
    EXPECT_THAT(host.call("verify_welcome_environment_cmd"), SucceedsWith(Json()));
}

}  // namespace
}  // namespace orbiquill::test
