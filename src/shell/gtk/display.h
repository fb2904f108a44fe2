// The display and its monitors.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "shell/window.h"

namespace orbiquill::shell {

// Wayland neither tells programs where their windows are nor lets them choose.
bool can_place_windows();

// The primary monitor, else the first; null when there is none.
GdkMonitor* default_monitor();
std::optional<Monitor> describe_monitor(GdkMonitor* monitor);
std::vector<lifecycle::MonitorArea> monitor_areas();

// The time with which a realised window may ask for the focus.
guint32 focus_timestamp(GdkWindow* window);

}  // namespace orbiquill::shell
