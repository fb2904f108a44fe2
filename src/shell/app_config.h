// The records of app-config/application.json. The application's identity is in identity.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.h"
#include "updater/config.h"

namespace orbiquill::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// A window to create, at start or at a page's request. Sizes are logical pixels; the minimum wins over the size.
struct WindowConfig {
    std::string label;
    std::string url = "/";  // a path among the embedded files
    std::string title;
    std::uint16_t width = 800;
    std::uint16_t height = 600;
    std::uint16_t min_width = 0;
    std::uint16_t min_height = 0;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
};
void describe(json::RecordSchema<WindowConfig>& schema);

using updater::UpdaterConfig;

struct PluginConfig {
    UpdaterConfig updater;
};
void describe(json::RecordSchema<PluginConfig>& schema);

struct AppConfig {
    std::vector<WindowConfig> windows;
    PluginConfig plugins;
};
void describe(json::RecordSchema<AppConfig>& schema);

}  // namespace orbiquill::shell
