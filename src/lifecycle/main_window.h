// The main window as the lifecycle sees it; each host supplies one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/models.h"
#include "platform/desktop.h"

namespace orbiquill::lifecycle {

enum class Appearance { Light, Dark };

// A monitor's whole area, in physical pixels.
struct MonitorArea {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

class MainWindow {
public:
    template <class T = void>
    using Outcome = platform::Outcome<T>;

    virtual ~MainWindow() = default;

    // The desktop's appearance, whatever the window's own theme is.
    virtual Outcome<Appearance> system_theme() = 0;
    // Empty: follow the desktop.
    virtual Outcome<> set_native_theme(std::optional<Appearance> theme) = 0;

    virtual Outcome<std::vector<MonitorArea>> monitors() = 0;
    // Both fail where the display server does not let programs place their windows.
    virtual Outcome<config::WindowPosition> outer_position() = 0;
    virtual Outcome<> set_outer_position(config::WindowPosition position) = 0;

    virtual Outcome<> set_icon() = 0;
    virtual Outcome<> unminimize() = 0;
    virtual Outcome<> show() = 0;
    virtual Outcome<> set_focus() = 0;

    // Called by the host, when set: before the window closes, and when the desktop's appearance has changed.
    std::function<void()> on_close_requested;
    std::function<void(Appearance)> on_theme_changed;
};

// Stands in for the window in hosts without a display: a light desktop with no monitors.
class WindowlessMainWindow : public MainWindow {
public:
    Outcome<Appearance> system_theme() override { return Appearance::Light; }
    Outcome<> set_native_theme(std::optional<Appearance>) override { return {}; }
    Outcome<std::vector<MonitorArea>> monitors() override { return std::vector<MonitorArea>{}; }
    Outcome<config::WindowPosition> outer_position() override {
        return tl::unexpected<std::string>("there is no window");
    }
    Outcome<> set_outer_position(config::WindowPosition) override {
        return tl::unexpected<std::string>("there is no window");
    }
    Outcome<> set_icon() override { return {}; }
    Outcome<> unminimize() override { return {}; }
    Outcome<> show() override { return {}; }
    Outcome<> set_focus() override { return {}; }
};

}  // namespace orbiquill::lifecycle
