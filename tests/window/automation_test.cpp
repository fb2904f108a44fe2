// Which webviews a WebDriver session may drive: with the automation switch on, every window's, the ones that the
// application opens itself included; without it, none.
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

class AutomationTest : public DesktopTest, public testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(AutomationTest, EveryWindowIsUnderAutomationOnlyWithTheSwitch) {
    const ScopedEnv automation("ORBIQUILL_AUTOMATION", GetParam());
    DesktopApp app(R"js(
        await report({ window: windowLabel, driven: navigator.webdriver });
        if (windowLabel === 'main') call('plugin:webview|create_webview_window', { options: { label: 'settings' } });)js");

    const bool on = GetParam() == "1";
    std::map<std::string, bool> driven;
    for (int window = 0; window < 2; ++window) {
        const auto report = app.next_report();
        driven[report.at("window").get<std::string>()] = report.at("driven").get<bool>();
    }
    EXPECT_EQ(driven, (std::map<std::string, bool>{{"main", on}, {"settings", on}}));
}

INSTANTIATE_TEST_SUITE_P(Switch, AutomationTest, testing::Values(std::optional<std::string>("1"), std::nullopt));

}  // namespace
}  // namespace orbiquill::test
