/*
 * Answers questions about the default display through GDK and turns its monitors into the shell's
 * own description. Window placement and focus times depend on whether X11 is in use.
 */
#include "shell/gtk/display.h"

// Last: Xlib's macros take everyday names.
#include <gdk/gdkx.h>

namespace orbiquill::shell {

bool can_place_windows() {
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

GdkMonitor* default_monitor() {
    GdkMonitor* primary = gdk_display_get_primary_monitor(gdk_display_get_default());
    // A display may name no primary monitor; index 0 gives null when it has no monitors.
    return primary ? primary : gdk_display_get_monitor(gdk_display_get_default(), 0);
}

std::optional<Monitor> describe_monitor(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK measures in logical units, the shell in physical pixels: at scale 2, a monitor 1920 wide
    // that starts at 1920 becomes 3840 wide and starts at 3840.
    return Monitor{
        model ? model : "", {area.x * scale, area.y * scale, area.width * scale, area.height * scale}, scale};
}

std::vector<lifecycle::MonitorArea> monitor_areas() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<lifecycle::MonitorArea> areas;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (const auto monitor = describe_monitor(gdk_display_get_monitor(display, i))) areas.push_back(monitor->area);
    }
    return areas;
}

// Only an X11 window has a server time to ask for, which takes a round trip to the server.
guint32 focus_timestamp(GdkWindow* window) {
    // Window managers take a request with an older time for an attempt to steal the focus.
    return GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

}  // namespace orbiquill::shell
