/*
 * Sends patches to a started app through its commands and compares three views of the settings:
 * the reply, a later get_settings and the file on disk. A valid patch must change all three alike,
 * and a refused or unsaved one must change none. The last test also watches the events.
 */
#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class SettingsCommands : public AppTest {
protected:
    SettingsCommands() { start(); }

    // The text must be valid JSON, since it is parsed here before the command sees it.
    Reply patch(std::string_view text) { return invoke("patch_settings", {{"patch", Json::parse(text)}}); }
};

TEST_F(SettingsCommands, APatchChangesOnlyWhatItCarries) {
    // The patch is written with the keys a caller sends, the changes with the keys of the stored
    // settings.
    struct Step {
        std::string patch;
        std::string changes;
    };
    // Carries the changes of every step forward, so the order of the rows matters: a position is
    // set before null is shown to leave it alone, and clearLastPosition comes after that.
    // Top-level patch keys are camel case, hence the row with "welcome_completed" changes nothing.
    // The array in the last row is read by position, its second element being the language.
    Json expected = invoke("get_settings").value();
    for (const auto& step : std::vector<Step>{
             {"{}", "{}"},
             {R"({"theme":" Any ","language":"xx","stranger":1})", R"({"theme":" Any ","language":"xx"})"},
             {R"({"welcomeCompleted":true,"autoCheckUpdate":false,"updateCheckFrequency":"daily"})",
              R"({"welcome_completed":true,"auto_check_update":false,"update_check_frequency":"daily"})"},
             {R"({"welcome_completed":false})", "{}"},
             {R"({"lastUpdateCheckAt":"now","lastPosition":{"x":-5,"y":6},"clearLastPosition":false})",
              R"({"last_update_check_at":"now","last_position":{"x":-5,"y":6}})"},
             {R"({"theme":null,"lastUpdateCheckAt":null,"lastPosition":null,"conda":null})", "{}"},
             {R"({"lastPosition":{"x":1,"y":1},"clearLastPosition":true})", R"({"last_position":null})"},
             {R"({"conda":{"auto_activate":true,"default_environment":"sat"}})",
              R"({"conda":{"auto_activate":true,"default_environment":"sat"}})"},
             {R"({"gcloud":{"executable_path":"","current_project":"","active_account":"a","username":"u"}})",
              R"({"gcloud":{"active_account":"a","username":"u"}})"},
             {R"({"gcloud":{"executable_path":"","current_project":"","active_account":"b"}})",
              R"({"gcloud":{"active_account":"b","username":""}})"},
             {R"([null,"zh-HK",null,null,null,null,null,null,null,null])", R"({"language":"zh-HK"})"},
         }) {
        SCOPED_TRACE(step.patch);
        const Json changes = Json::parse(step.changes);
        for (const auto& [key, value] : changes.items()) {
            // Object values are merged so that a row names just the members that change, and a
            // null last_position becomes an object on the way. Other values replace the old one.
            // The second gcloud row omits username, which resets "u" to an empty string.
            value.is_object() ? expected[key].update(value) : void(expected[key] = value);
        }
        EXPECT_THAT(patch(step.patch), SucceedsWith(expected));
        EXPECT_THAT(invoke("get_settings"), SucceedsWith(expected));
        EXPECT_EQ(Json::parse(file_content(home.settings_file())), expected);
    }
}

TEST_F(SettingsCommands, AnIllTypedPatchIsRefusedWhole) {
    const auto before = file_content(home.settings_file());
    // Each text has one fault, such as 2147483648, one above the largest i32, or a conda without
    // its default_environment. The first also carries a valid language, which must not be applied.
    for (const auto* text : {
             R"({"language":"fr-FR","theme":5})",
             R"({"welcomeCompleted":"true"})",
             R"({"lastPosition":{"x":2147483648,"y":0}})",
             R"({"conda":{"auto_activate":true}})",
             R"(["dark"])",
             "null",
         }) {
        EXPECT_THAT(patch(text), FailsWith(IsJson(StartsWith("\"invalid args `patch` for command `patch_settings`: "))))
            << text;
    }
    EXPECT_EQ(file_content(home.settings_file()), before);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(SettingsCommands, OnlyASavedThemeIsAnnounced) {
    // This save succeeds but touches no theme, so it must add no event to the list checked at the
    // end.
    ASSERT_THAT(patch(R"({"language":"fr-FR"})"), Succeeds());
    const auto before = invoke("get_settings").value();
    // With a plain file where the settings directory was, the next save has nowhere to write.
    fs::remove_all(home.settings_file().parent_path());
    put_file(home.settings_file().parent_path(), "a file in the directory's place");

    EXPECT_THAT(patch(R"({"theme":"dark"})"), FailsWith(IsJson(HasSubstr("CONFIG_PARSE_FAILED"))));
    EXPECT_THAT(invoke("get_settings"), SucceedsWith(before));
    // Covers both patches: the saved one without a theme and the one whose theme was not saved.
    EXPECT_THAT(events.all(), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test
