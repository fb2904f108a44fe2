// Finds, loads and saves settings.json.
#pragma once

#include <filesystem>

#include "config/models.h"
#include "error/app_error.h"

namespace orbiquill::config {

struct SettingsLocation {
    std::filesystem::path config_dir;
    std::filesystem::path settings_path;
};

[[nodiscard]] Result<SettingsLocation> resolve_settings_path();

// A missing file is created with the defaults. A damaged one is copied to settings.json.damaged and then replaced by
// the defaults. One that cannot be read is an error and stays as it is.
[[nodiscard]] Result<AppSettings> load_settings(const SettingsLocation& location);

// Atomic: after a failure the file is as it was. Features change the settings through GlobalConfigState::update.
[[nodiscard]] Result<> save_settings(const SettingsLocation& location, const AppSettings& settings);

}  // namespace orbiquill::config
