// A project created through orbiquill-headless against the stateful Google fake: created, registered in the
// background, then listed and read back.
#include "support/google_world.h"
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using Api = GoogleFake::Api;
using testing::HasSubstr;

TEST(CloudProjectsEndToEndTest, CreateRegisterListAndReadBack) {
    const TempHome home;
    GoogleWorld world;
    world.write_adc("researcher@example.org");
    world.fake.change([](auto& state) {
        state.billing_accounts = {{"0A1B2C-3D4E5F-678901", "Main", true, ""}};
        state.operation_polls = 1;
    });
    Headless host;
    const Json form{{"account", "researcher@example.org"},
                    {"projectId", " oq-demo-01 "},
                    {"displayName", "Demo project"},
                    {"purpose", "noncommercial"},
                    {"billingAccountId", "0A1B2C-3D4E5F-678901"},
                    {"permissionTemplateId", "tpl-basic"},
                    {"roles", {"roles/earthengine.writer"}},
                    {"enabledApis", {"earthengine.googleapis.com"}}};
    EXPECT_THAT(host.call("create_gee_project_cmd", {{"payload", form}}),
                SucceedsWith(IsJson(R"({"task_id":"create-gee-project-oq-demo-01"})")));

    const auto finished = host.await_event("gee-project-create-finished");
    EXPECT_EQ(finished.at("status"), "finished") << finished;
    EXPECT_EQ(finished.at("result").at("requiresManualRegistration"), true);
    EXPECT_EQ(finished.at("message"), nullptr);
    world.fake.change([](auto& state) { state.project("oq-demo-01")->registration_state = "REGISTERED"; });
    EXPECT_THAT(host.await_event("gee-project-registration-updated"),
                IsJson(R"({"taskId":"create-gee-project-oq-demo-01","projectId":"oq-demo-01",)"
                       R"("isRegistered":true,"registrationState":"REGISTERED"})"));

    const auto listed = host.call("detect_gee_projects_cmd");
    ASSERT_THAT(listed, Succeeds());
    EXPECT_EQ(listed->at("projects").at(0).at("createdByOrbiquill"), true);
    EXPECT_EQ(host.call("get_settings").value().at("gcloud").at("current_project"), "oq-demo-01");
    const auto status = host.call("get_gee_project_status_cmd", {{"payload", {{"projectId", "oq-demo-01"}}}});
    EXPECT_THAT(status,
                SucceedsWith(IsJson(HasSubstr(R"("allApisEnabled":true,"billingEnabled":true,)"
                                              R"("billingAccountId":"0A1B2C-3D4E5F-678901","isRegistered":true)"))));
    EXPECT_EQ(host.finish(), 0);

    const auto log = file_content(home.log_file());
    for (const auto& secret : world.fake.secrets()) EXPECT_THAT(log, testing::Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace orbiquill::test
