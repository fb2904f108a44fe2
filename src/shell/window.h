// A window as the shell's operations see it; each host supplies its own. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "lifecycle/main_window.h"

namespace orbiquill::shell {

struct Monitor {
    std::string name;
    lifecycle::MonitorArea area;
    int scale_factor;
};

class Window {
public:
    virtual ~Window() = default;

    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool is_maximized() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void set_title(const std::string& title) = 0;
    // Moves the window with the pointer until its button is released.
    virtual void start_dragging() = 0;
    virtual std::optional<Monitor> current_monitor() = 0;
};

}  // namespace orbiquill::shell
