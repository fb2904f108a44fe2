/*
 * Gathers what the interface needs at startup into one answer: the version, the theme settings,
 * the language and the welcome flag. `describe` fixes its JSON keys and their order, and
 * get_startup_context fills it from one settings snapshot and the window's current appearance.
 */
#include "lifecycle/commands.h"

#include "identity.h"
#include "json/codec.h"
#include "lifecycle/theme.h"

namespace orbiquill::lifecycle {

void describe(json::RecordSchema<InitPayload>& schema) {
    using T = InitPayload;
    schema.named("InitPayload", "orbiquill_lib::lifecycle::commands", "启动上下文载荷：含主题偏好与解析后的实际主题。");
    schema.field("version", &T::version);
    schema.field("theme", &T::theme, "用户偏好：`system` | `light` | `dark` | `early_bird`");
    schema.field("systemTheme", &T::system_theme, "当前 OS 外观：`light` | `dark`");
    schema.field("resolvedTheme", &T::resolved_theme,
                 "实际生效主题：`light` | `dark` | `early_bird`（供 `data-theme` 使用）");
    schema.field("language", &T::language);
    schema.field("welcomeCompleted", &T::welcome_completed, "是否已完成全生命周期首次欢迎（`settings.json` 持久化）");
}

Result<InitPayload> get_startup_context(App& app, config::GlobalConfigState& state) {
    // One snapshot serves all the settings below, so the theme and language in an answer belong to
    // the same state.
    const auto settings = state.snapshot();
    auto* window = app.main_window();
    // Without a main window the desktop counts as light.
    const auto theme = ThemeChangedPayload::from(settings.theme, window ? read_system_theme(*window) : "light");
    return InitPayload{.version = std::string(kAppVersion),
                       .theme = theme.preference,
                       .system_theme = theme.system_theme,
                       .resolved_theme = theme.resolved_theme,
                       .language = settings.language,
                       .welcome_completed = settings.welcome_completed};
}

}  // namespace orbiquill::lifecycle
