// Keeps the theme in step with the settings and the desktop. The preference is "system", "light", "dark" or
// "early_bird"; the effective theme is one of the last three.
#pragma once

#include <string>
#include <string_view>

#include "app.h"
#include "json/fwd.h"
#include "lifecycle/main_window.h"

namespace orbiquill::lifecycle {

struct ThemeChangedPayload {
    // Normalises the stored preference and resolves it.
    static ThemeChangedPayload from(std::string_view stored_preference, std::string system_theme);

    std::string preference;
    std::string system_theme;
    std::string resolved_theme;
};
void describe(json::RecordSchema<ThemeChangedPayload>& schema);

// Trims; anything unknown becomes "system".
std::string normalize_theme_preference(std::string_view stored);
std::string resolve_theme(std::string_view preference, std::string_view system_theme);

// "light" or "dark".
std::string read_system_theme(MainWindow& window);
void set_native_window_theme(MainWindow& window, const ThemeChangedPayload& theme);
void emit_theme_changed(App& app, const ThemeChangedPayload& theme);

void sync_theme_from_settings(App& app);
void on_system_theme_changed(App& app, MainWindow& window, Appearance appearance);

}  // namespace orbiquill::lifecycle
