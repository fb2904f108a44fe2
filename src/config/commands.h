// The settings commands.
#pragma once

#include "app.h"
#include "config/state.h"

namespace orbiquill::config {

[[nodiscard]] Result<AppSettings> get_settings(GlobalConfigState& state);

// Returns the settings after the change. A patch that carries a theme also applies it to the main window.
[[nodiscard]] Result<AppSettings> patch_settings(App& app, const SettingsPatch& patch, GlobalConfigState& config);

}  // namespace orbiquill::config
