/*
 * Follows the stored gcloud settings through detection, a change of organisation, a detection that
 * finds nobody signed in, and sign-out. Each step compares the whole gcloud section, so a field
 * that is wrongly kept or lost shows up.
 */
#include "config/state.h"
#include "features/account/detect_gee_account.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using namespace config;

class AccountSettings : public testing::Test {
protected:
    std::unique_ptr<GlobalConfigState> load() { return std::move(init_config_state().value()); }

    TempHome home;
};

TEST_F(AccountSettings, FollowsAnAccountFromDetectionToSignOut) {
    const auto state = load();
    const GCloudConfig configured{.executable_path = "/opt/gcloud", .current_project = "p"};
    ASSERT_THAT(state->update([&](AppSettings& settings) { settings.gcloud = configured; }), Succeeds());

    const gee::GeeOrganizationSummary lab{"1", "lab.org", "C1", true};
    gee::GeeAccountDetectResult detection{true, "ada@lab.org", "Ada", lab, {{.organization_id = "2"}, lab}};
    GCloudConfig expected{"/opt/gcloud", "p", "ada@lab.org", "Ada", "1", "lab.org", "C1"};
    // The list keeps the order of detection, though the active organisation is its second entry.
    expected.organizations = {{"2", "", "", false}, {"1", "lab.org", "C1", true}};
    EXPECT_EQ(gee::store_gee_account_settings(*state, detection).value().gcloud, expected);

    // Choosing an organisation replaces these three fields and leaves the list alone.
    std::tie(expected.organization_id, expected.organization_display_name,
             expected.organization_directory_customer_id) = std::tuple("2", "other.org", "C2");
    EXPECT_EQ(store_active_organization_setting(*state, "2", "other.org", "C2").value().gcloud, expected);

    // The result still carries the address and name, but is_log alone decides that they are
    // cleared.
    detection.is_log = false;
    EXPECT_EQ(gee::store_gee_account_settings(*state, detection).value().gcloud, configured);
    // Sign-out drops the project as well, which the detection above kept.
    EXPECT_EQ(clear_gcloud_session_settings(*state).value().gcloud, GCloudConfig{.executable_path = "/opt/gcloud"});
}

}  // namespace
}  // namespace orbiquill::test
