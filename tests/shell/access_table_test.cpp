/*
 * Tests the access table and the updater settings that build_generated_context delivers. The table
 * decides by command, window label and origin whether a call is admitted, and it does not resolve
 * with a permission that has no definition. The expected counts restate what is granted, so a
 * change to the grants has to be repeated here.
 */
#include "shell/access_table.h"

#include <map>

#include "shell/context.h"
#include "support/printers.h"

namespace orbiquill::shell {
namespace {

using namespace test;
using testing::HasSubstr;

TEST(AccessTable, GrantsEachModuleItsCommands) {
    const auto access = build_generated_context({}).access;
    std::map<std::string, int> counts;
    // Cuts the module out of the key: in "plugin:window|close" the name starts at 7, after
    // "plugin:", and the bar is at 13, which leaves 6 characters, "window".
    for (const auto& key : access.allowed_commands()) ++counts[key.substr(7, key.find('|') - 7)];

    const std::map<std::string, int> expected{{"app", 8},     {"event", 4},         {"image", 5},  {"log", 1},
                                              {"menu", 22},   {"notification", 16}, {"opener", 2}, {"path", 8},
                                              {"process", 2}, {"resources", 1},     {"tray", 12},  {"updater", 4},
                                              {"webview", 5}, {"window", 37}};
    EXPECT_EQ(counts, expected);
}

TEST(AccessTable, AdmitsByCommandWindowAndOrigin) {
    using enum Origin;
    // Commands and windows match by their whole names: toggle_maximize does not bring maximize
    // with it, and main2 is not main. The command without a plugin prefix is admitted from a
    // window that gets no plugin commands, but not from a remote origin.
    const struct {
        const char* command;
        const char* window;
        Origin origin;
        bool admitted;
    } cases[] = {
        {"plugin:window|toggle_maximize", "main", Local, true},
        {"plugin:window|start_dragging", "settings", Local, true},
        {"plugin:window|is_maximized", "main", Local, true},
        {"plugin:window|maximize", "main", Local, false},
        {"plugin:window|set_min_size", "main", Local, false},
        {"plugin:opener|open_path", "main", Local, false},
        {"plugin:unknown|close", "main", Local, false},
        {"plugin:event|listen", "other", Local, false},
        {"plugin:event|listen", "main2", Local, false},
        {"get_app_version", "other", Local, true},
        {"get_app_version", "main", Remote, false},
        {"plugin:event|listen", "main", Remote, false},
    };
    const auto access = build_generated_context({}).access;
    for (const auto& [command, window, origin, admitted] : cases) {
        EXPECT_EQ(access.admits(command, window, origin), admitted) << command << " from " << window;
    }
}

TEST(AccessTable, RefusesAPermissionThatIsNotDefined) {
    const auto resolve = [](const std::string& permissions) {
        const auto capability = R"({"windows": ["*"], "permissions": )" + permissions + "}";
        // The map drops the table, so that the matchers see just success or the error.
        return AccessTable::resolve(capability, R"({"log": {"commands": ["log"]}})").map([](auto&&) {});
    };
    EXPECT_THAT(resolve(R"({"log": ["default", "allow-flush"]})"), Succeeds());
    // The error names the permission as module:permission, also when it is the module that is
    // unknown.
    EXPECT_THAT(resolve(R"({"log": ["everything"]})"), FailsWith(HasSubstr("log:everything")));
    EXPECT_THAT(resolve(R"({"lag": ["default"]})"), FailsWith(HasSubstr("lag:default")));
}

TEST(AppConfig, NamesOneHttpsManifestAndAMinisignKeyForTheUpdater) {
    const auto updater = build_generated_context({}).config.plugins.updater;
    EXPECT_THAT(updater.endpoints,
                testing::ElementsAre(testing::MatchesRegex("https://[^/]+/Orbiquill_Beta/latest.json")));
    // "untrusted comment:" in Base64, and the rest of a key file.
    EXPECT_THAT(updater.pubkey, testing::MatchesRegex("dW50cnVzdGVkIGNvbW1lbnQ6[A-Za-z0-9+/]{128}"));
}

}  // namespace
}  // namespace orbiquill::shell
