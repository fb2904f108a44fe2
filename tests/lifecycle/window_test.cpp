#include "lifecycle/window.h"

#include <fmt/format.h>

#include <set>

#include "config/state.h"
#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using namespace lifecycle;
using config::WindowPosition;
using testing::Contains;
using testing::ElementsAre;

struct FakeWindow final : MainWindow {
    Outcome<Appearance> system_theme() override { return appearance; }
    Outcome<> set_native_theme(std::optional<Appearance> theme) override {
        return record(!theme ? "frame follows" : theme == Appearance::Dark ? "frame dark" : "frame light");
    }
    Outcome<std::vector<MonitorArea>> monitors() override { return present_monitors; }
    Outcome<WindowPosition> outer_position() override { return position; }
    Outcome<> set_outer_position(WindowPosition to) override { return record(fmt::format("move {} {}", to.x, to.y)); }
    Outcome<> set_icon() override { return record("icon"); }
    Outcome<> unminimize() override { return record("unminimize"); }
    Outcome<> show() override { return record("show"); }
    Outcome<> set_focus() override { return record("focus"); }

    Outcome<> record(const std::string& call) {
        calls.push_back(call);
        if (failing.contains(call)) return tl::unexpected<std::string>("refused");
        return {};
    }

    Outcome<Appearance> appearance = Appearance::Dark;
    Outcome<std::vector<MonitorArea>> present_monitors = std::vector<MonitorArea>{{0, 0, 1920, 1080}};
    Outcome<WindowPosition> position = WindowPosition{-12, 34};
    std::set<std::string> failing;
    std::vector<std::string> calls;
};

class Window : public AppTest {
protected:
    Window() {
        start();
        app.set_main_window(&window);
    }

    config::GlobalConfigState& settings() { return app.state<config::GlobalConfigState>(); }
    Json saved(const char* key) { return Json::parse(file_content(home.settings_file())).at(key); }

    // Arranges the window afresh from these stored settings.
    Result<> arrange(const std::string& theme, std::optional<WindowPosition> position = std::nullopt) {
        OQ_TRY(settings().update([&](config::AppSettings& stored) {
            stored.theme = theme;
            stored.last_position = position;
        }));
        window.calls.clear();
        log.clear();
        events.clear();
        return orchestrate_main_window(app);
    }

    FakeWindow window;
};

Event theme_event(std::string preference, std::string system, std::string resolved) {
    return {"app-theme-changed", {{"preference", preference}, {"systemTheme", system}, {"resolvedTheme", resolved}}};
}

TEST_F(Window, IsThemedAndPlacedBeforeItIsShown) {
    ASSERT_THAT(arrange("system", WindowPosition{10, 20}), Succeeds());
    EXPECT_THAT(window.calls, ElementsAre("frame follows", "move 10 20", "icon", "show", "focus"));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("[lifecycle][INFO] 开始窗口编排…",
                    "[lifecycle][INFO] 主题同步完成: preference=system, system=dark, resolved=dark",
                    "[lifecycle][INFO] 窗口已复位到物理坐标 (10, 20)", "[lifecycle][INFO] 窗口编排完成，主窗口已显示"));
}

TEST_F(Window, NormalisesAndSavesTheStoredTheme) {
    struct Case {
        std::string stored, preference, resolved, frame;
        std::size_t warnings;
    };
    for (const auto& c : std::vector<Case>{
             {" dark ", "dark", "dark", "frame dark", 0},
             {"light", "light", "light", "frame light", 0},
             {"early_bird", "early_bird", "early_bird", "frame light", 0},
             {"", "system", "dark", "frame follows", 0},
             {"Dark", "system", "dark", "frame follows", 1},
         }) {
        SCOPED_TRACE(c.stored);
        ASSERT_THAT(arrange(c.stored), Succeeds());
        EXPECT_EQ(saved("theme"), c.preference);
        EXPECT_EQ(window.calls.front(), c.frame);
        EXPECT_THAT(events.all(), ElementsAre(theme_event(c.preference, "dark", c.resolved)));
        EXPECT_EQ(log.count("[WARN] 非法主题偏好 Dark，回退为 system"), c.warnings);
        EXPECT_EQ(log.count("已持久化规范化后的主题偏好: " + c.preference), c.stored != c.preference);
    }
}

TEST_F(Window, ReturnsOnlyToAPlaceOnAPresentMonitor) {
    window.present_monitors->push_back({-1280, 2000, 1280, 1024});
    for (const auto& [position, restored] : std::vector<std::pair<WindowPosition, bool>>{
             {{-40, -40}, true},
             {{1839, 999}, true},
             {{-1000, 2100}, true},
             {{-41, 0}, false},
             {{1840, 0}, false},
             {{0, 1000}, false},
             {{INT32_MIN, INT32_MAX}, false},
         }) {
        ASSERT_THAT(arrange("system", position), Succeeds());
        const auto where = fmt::format("({}, {})", position.x, position.y);
        EXPECT_EQ(log.count("窗口已复位到物理坐标 " + where), restored) << where;
        EXPECT_EQ(log.count("历史坐标 " + where + " 不在当前显示器范围内，跳过复位"), !restored) << where;
    }

    window.present_monitors = tl::unexpected<std::string>("unknown");
    ASSERT_THAT(arrange("system", WindowPosition{9000, 0}), Succeeds());
    EXPECT_THAT(window.calls, Contains("move 9000 0"));
}

TEST_F(Window, OnlyAMissingOrUnshowableWindowIsFatal) {
    window.appearance = tl::unexpected<std::string>("unknown");
    window.failing = {"frame follows", "move 0 0", "icon", "focus"};
    EXPECT_THAT(arrange("system", WindowPosition{}), Succeeds());
    EXPECT_EQ(log.count("[WARN]"), 5u);
    EXPECT_THAT(events.all(), ElementsAre(theme_event("system", "light", "light")));

    window.failing = {"show"};
    EXPECT_THAT(arrange("system"), FailsWith(AppError::other("显示主窗口失败: refused")));
    app.set_main_window(nullptr);
    EXPECT_THAT(arrange("system"), FailsWith(AppError::other("无法获取主窗口 main")));
}

TEST_F(Window, FollowsTheDesktopOnlyWhileThePreferenceIsSystem) {
    ASSERT_THAT(arrange("system"), Succeeds());
    events.clear();
    window.on_theme_changed(Appearance::Light);
    ASSERT_THAT(invoke("patch_settings", {{"patch", {{"theme", "early_bird"}}}}), Succeeds());
    window.on_theme_changed(Appearance::Dark);

    EXPECT_THAT(events.all(),
                ElementsAre(theme_event("system", "light", "light"), theme_event("early_bird", "dark", "early_bird")));
    EXPECT_EQ(window.calls.back(), "frame light");
}

TEST_F(Window, SavesItsPositionOnCloseWhenItIsKnown) {
    ASSERT_THAT(arrange("system"), Succeeds());
    EXPECT_EQ(log.count("无历史窗口位置，使用系统默认摆放"), 1u);
    window.on_close_requested();
    EXPECT_EQ(log.count("已保存窗口位置 (-12, 34)"), 1u);

    window.position = tl::unexpected<std::string>("not on this display server");
    window.on_close_requested();
    EXPECT_EQ(log.count("[WARN] 读取窗口位置失败: not on this display server"), 1u);
    EXPECT_THAT(saved("last_position"), IsJson(R"({"x":-12,"y":34})"));
}

TEST_F(Window, ComingForwardGoesOnPastAFailingStep) {
    window.failing = {"unminimize"};
    show_main_window(app);
    EXPECT_THAT(window.calls, ElementsAre("unminimize", "show", "focus"));
    EXPECT_THAT(log.lines(), ElementsAre("[lifecycle][WARN] 主窗口 unminimize 失败: refused"));
}

}  // namespace
}  // namespace orbiquill::test
