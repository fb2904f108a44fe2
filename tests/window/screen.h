// A private X display with a window manager, for the programs that the test starts from here on.
#pragma once

#include <cstdint>
#include <map>

#include "support/child.h"
#include "support/temp_home.h"

struct _XDisplay;

namespace orbiquill::test {

struct Geometry {
    int x;
    int y;
    int width;
    int height;

    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

class Screen {
public:
    explicit Screen(const std::string& size = "1920x1080");
    ~Screen();

    // How many pixels of a sample of the screen have each colour.
    std::map<std::uint32_t, int> colours() const;
    // The same of every pixel of an area.
    std::map<std::uint32_t, int> colours(const Geometry& area) const;
    // More than flat areas: text or pictures.
    bool shows_content() const { return colours().size() > 20; }
    bool shows_content(const Geometry& area) const { return colours(area).size() > 20; }

    // The ids of the windows on show with that title.
    static std::vector<std::string> windows(const std::string& title);
    // Waits for it.
    static std::string window(const std::string& title = "Orbiquill Studio");
    static Geometry geometry_of(const std::string& window);

private:
    Child server_;
    ScopedEnv display_name_;
    ScopedEnv x11_only_{"GDK_BACKEND", "x11"};
    ScopedEnv no_accessibility_bus_{"NO_AT_BRIDGE", "1"};
    ScopedEnv no_settings_service_{"GSETTINGS_BACKEND", "memory"};
    Child window_manager_;
    _XDisplay* display_;
};

// Runs xdotool with the words of `command`, and returns what it prints.
std::vector<std::string> xdotool(const std::string& command);

}  // namespace orbiquill::test
