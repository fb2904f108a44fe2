// Arranges the main window at start-up and remembers where it was.
#pragma once

#include "app.h"
#include "config/models.h"

namespace orbiquill::lifecycle {

// Applies theme, saved position and icon, installs the window's event handlers and shows it. Fails when there is no
// main window, when the normalised theme cannot be saved, or when the window cannot be shown.
[[nodiscard]] Result<> orchestrate_main_window(App& app);

// Brings the window forward.
void show_main_window(App& app);

[[nodiscard]] Result<> save_window_position(App& app, config::WindowPosition position);

}  // namespace orbiquill::lifecycle
