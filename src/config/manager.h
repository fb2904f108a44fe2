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

// A missing file (or a dangling link) is created with the defaults. Damage (content that is not UTF-8 or not a valid
// document, a FIFO or device in the file's place) is set aside as settings.json.damaged, or .damaged.1, .2 … when
// that is taken, and replaced by the defaults; a directory in its place is left alone, and the defaults stay in memory.
// A file that cannot be read is an error and stays as it is. Temporary files of interrupted saves are removed first.
[[nodiscard]] Result<AppSettings> load_settings(const SettingsLocation& location);

// Atomic: after a failure the file is as it was. Features change the settings through GlobalConfigState::update.
[[nodiscard]] Result<> save_settings(const SettingsLocation& location, const AppSettings& settings);

}  // namespace orbiquill::config
