/*
 * Decodes and encodes the settings record as JSON text, with no file or app involved. read_with
 * supplies the theme and the language, which are required, so a test spells out just the members
 * it is about. The cases cover what may be left out, what survives unchanged and what makes the
 * whole document fail.
 */
#include "config/models.h"

#include "json/codec.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using config::AppSettings;
using testing::HasSubstr;

// The members are spliced in after a comma, so they must not be empty.
tl::expected<AppSettings, std::string> read_with(const std::string& members) {
    return json::decode_text<AppSettings>(R"({"theme":"t","language":"l",)" + members + "}");
}

TEST(SettingsRecord, MissingKeysTakeTheirOwnDefaultsNotThoseOfAFirstStart) {
    AppSettings expected = AppSettings::defaults();
    expected.theme = "t";
    expected.language = "l";
    // A first start uses "base" here, but a document without a conda object yields an empty name.
    expected.conda.default_environment = "";
    // Keys are matched by exact case: "Theme" is a stranger, and its number does no harm.
    EXPECT_EQ(read_with(R"("Theme":5,"last_position":null)"), expected);

    expected.gcloud.organizations = {{.organization_id = "42"}};
    EXPECT_EQ(read_with(R"("gcloud":{"executable_path":"","current_project":"","active_account":"","x":1,)"
                        R"("organizations":[{"organizationId":"42"}]})"),
              expected);
}

TEST(SettingsRecord, EveryFieldSurvivesARoundTrip) {
    const std::string text =
        R"({"theme":"早鸟","language":"xx","welcome_completed":true,"last_position":{"x":-2147483648,"y":7},)"
        R"("conda":{"auto_activate":true,"default_environment":"sat"},"gcloud":{"executable_path":"/g",)"
        R"("current_project":"p","active_account":"a@b","username":"u","organization_id":"1",)"
        R"("organization_display_name":"lab","organization_directory_customer_id":"C1","organizations":[)"
        R"({"organizationId":"2","displayName":"d","directoryCustomerId":"C2","canCreateProjects":true}]},)"
        R"("auto_check_update":false,"update_check_frequency":"daily","last_update_check_at":"never"})";
    // Encoding runs only if decoding succeeded. The organizations use camel case keys and the rest
    // snake case, and -2147483648 is the smallest i32.
    EXPECT_THAT(json::decode_text<AppSettings>(text).map(json::encode<AppSettings>), SucceedsWith(IsJson(text)));
}

TEST(SettingsRecord, OneFaultAnywhereRefusesTheWholeDocument) {
    EXPECT_THAT(json::decode_text<AppSettings>("{}"), FailsWith(HasSubstr("missing field `theme`")));
    // A second theme is a duplicate because read_with already wrote one. Null is fine for
    // last_position but not for welcome_completed or conda. The organizations row also lacks
    // executable_path, yet the fault inside the list is the one reported.
    for (const auto& [members, error] : std::vector<std::pair<std::string, std::string>>{
             {R"("theme":"again")", "duplicate field `theme`"},
             {R"("welcome_completed":null)", "expected a boolean"},
             {R"("conda":null)", "expected struct CondaConfig"},
             {R"("conda":{"auto_activate":true})", "missing field `default_environment`"},
             {R"("gcloud":{})", "missing field `executable_path`"},
             {R"("gcloud":{"organizations":[{"organization_id":"1"}]})", "missing field `organizationId`"},
             {R"("last_position":{"x":1.5,"y":0})", "expected i32"},
             {R"("last_position":{"x":2147483648,"y":0})", "expected i32"},
             {R"("last_position":{"x":0})", "missing field `y`"},
         }) {
        EXPECT_THAT(read_with(members), FailsWith(HasSubstr(error))) << members;
    }
}

}  // namespace
}  // namespace orbiquill::test
