// The frameless windows under a window manager.
#include <fmt/format.h>

#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

class WindowTest : public DesktopTest {
protected:
    // Holds the button down at (x, y) and nudges the pointer down and right until the window has followed.
    static void drag(const std::string& window, int x, int y, const std::function<bool(const Geometry&)>& followed) {
        xdotool(fmt::format("mousemove --window {} {} {} mousedown 1", window, x, y));
        // Each poll moves the pointer by one more pixel and then measures, so the drag goes on for
        // as long as the window needs to follow.
        const auto moved = [&] {
            xdotool("mousemove_relative 1 1");
            return followed(Screen::geometry_of(window));
        };
        EXPECT_TRUE(eventually(moved)) << Screen::geometry_of(window);
        xdotool("mouseup 1");
        // A user pauses between gestures; without it, the window manager can carry a resize on into the next one.
        xdotool("sleep 0.3");
    }
};

TEST_F(WindowTest, ClosingSavesThePositionAndTheNextStartRestoresIt) {
    {
        DesktopApp app("");
        const auto window = Screen::window();
        xdotool("windowmove --sync " + window + " 25 135");
        // wmctrl asks the window to close, as a title bar's button would, so the application can
        // save its position and end with 0.
        output_of({"wmctrl", "-i", "-c", window});
        EXPECT_EQ(app.wait(), 0);
    }
    EXPECT_THAT(stored_settings()["last_position"], IsJson(R"({"x":25,"y":135})"));

    DesktopApp app("");
    // The window is measured only after the log says that it was moved.
    app.await_log("窗口已复位到物理坐标 (25, 135)");
    EXPECT_EQ(Screen::geometry_of(Screen::window()), (Geometry{25, 135, 1800, 900}));
}

TEST_F(WindowTest, APositionBeyondTheMonitorIsSkipped) {
    // The corner itself is still on the screen, but only 1920 - 1840 = 80 pixels of the window's
    // width would be, which does not count as within the monitor.
    store_setting("last_position", {{"x", 1840}, {"y", 0}});
    DesktopApp app("");
    app.await_log("历史坐标 (1840, 0) 不在当前显示器范围内，跳过复位");
    EXPECT_EQ(Screen::geometry_of(Screen::window()), (Geometry{60, 90, 1800, 900}));
}

TEST_F(WindowTest, OnADenseMonitorPositionsArePhysicalAndTheSizeIsWhatFits) {
    // This second screen points DISPLAY at itself, so the application starts on it and not on the
    // fixture's.
    const Screen wide_and_low("3900x1400");
    const ScopedEnv scale("GDK_SCALE", "2");
    store_setting("last_position", {{"x", 200}, {"y", 0}});
    DesktopApp app("report(await call('plugin:window|current_monitor'))");

    auto monitor = app.next_report();
    EXPECT_THAT(monitor["size"], IsJson(R"({"width":3900,"height":1400})"));
    EXPECT_EQ(monitor["scaleFactor"], 2);
    const auto window = Screen::window();
    // At a scale of 2 the usual 1800x900 becomes 3600x1800 physical pixels, and the height is cut
    // to the monitor's 1400. The stored 200 is physical already and is not doubled.
    EXPECT_EQ(Screen::geometry_of(window), (Geometry{200, 0, 3600, 1400}));
    output_of({"wmctrl", "-i", "-c", window});
    app.await_log("已保存窗口位置 (200, 0)");
}

TEST_F(WindowTest, TheUserMovesResizesAndMaximisesAFramelessWindow) {
    // The main window only opens the small one, which runs the same script. The drags below cause
    // many resize events, so it reports only when the maximised state changes.
    DesktopApp app(R"js(
        if (windowLabel === 'main') {
          const options = { label: 'settings', title: 'Small', width: 600, height: 400, center: true,
                            decorations: false };
          await shown();
          return call('plugin:webview|create_webview_window', { options });
        }
        fillWith('<div data-drag-region></div>');
        let maximised = false;
        await listen('window://resized', async () => {
          const now = await call('plugin:window|is_maximized');
          if (now !== maximised) report({ maximised: (maximised = now) });
        });
        await shown();
        report('shown');)js");
    ASSERT_EQ(app.next_report(), "shown");
    const auto window = Screen::window("Small");
    // Centred: (1920 - 600) / 2 = 660 and (1080 - 400) / 2 = 340.
    EXPECT_EQ(Screen::geometry_of(window), (Geometry{660, 340, 600, 400}));

    // From the middle, the drag region moves the window and its width stays.
    drag(window, 300, 200, [](const Geometry& now) { return now.x > 670 && now.y > 350 && now.width == 600; });
    // Two pixels from the right edge, the same gesture widens the window and leaves its height
    // alone.
    drag(window, 598, 200, [](const Geometry& now) { return now.width > 610 && now.height == 400; });
    // At the top left corner, moving down and right makes the window smaller.
    drag(window, 1, 1, [](const Geometry& now) { return now.height < 390; });

    // A busy machine can stretch a double click into two single ones.
    EXPECT_TRUE(eventually([&] {
        xdotool("mousemove --window " + window + " 100 100 mousedown 1 sleep 0.08 mouseup 1 sleep 0.08 click 1");
        // Each double click gets three seconds to take effect. A second one sent too early could
        // undo the first.
        return eventually([&] { return Screen::geometry_of(window).width == 1920; }, std::chrono::seconds(3));
    }));
    EXPECT_THAT(app.next_report(), IsJson(R"({"maximised":true})"));
}

}  // namespace
}  // namespace orbiquill::test
