/*
 * Combines the stored theme preference with the desktop's appearance into one payload, hands it to
 * the native window and then sends it to the app as an event. sync_theme_from_settings reads both
 * inputs afresh; on_system_theme_changed takes the appearance from its caller and acts only while
 * the preference is "system". A failure to apply or send is logged and does not stop the sequence.
 */
#include "lifecycle/theme.h"

#include "config/state.h"
#include "json/codec.h"
#include "lifecycle/log.h"
#include "util/text.h"

namespace orbiquill::lifecycle {
namespace {

constexpr const char* kSystem = "system";

bool is_fixed_theme(std::string_view preference) {
    return preference == "light" || preference == "dark" || preference == "early_bird";
}

std::string theme_name(Appearance appearance) {
    return appearance == Appearance::Dark ? "dark" : "light";
}

}  // namespace

ThemeChangedPayload ThemeChangedPayload::from(std::string_view stored_preference, std::string system_theme) {
    auto preference = normalize_theme_preference(stored_preference);
    // Must come before the moves below, since it reads both strings. A stored "dark" on a light
    // desktop gives dark, light, dark; "system" on a dark desktop gives system, dark, dark.
    auto resolved = resolve_theme(preference, system_theme);
    return {std::move(preference), std::move(system_theme), std::move(resolved)};
}

void describe(json::RecordSchema<ThemeChangedPayload>& schema) {
    schema.named("ThemeChangedPayload", "orbiquill_lib::lifecycle");
    schema.field("preference", &ThemeChangedPayload::preference);
    schema.field("systemTheme", &ThemeChangedPayload::system_theme);
    schema.field("resolvedTheme", &ThemeChangedPayload::resolved_theme);
}

std::string normalize_theme_preference(std::string_view stored) {
    const auto value = text::trim(stored);
    // The match is case-sensitive: "Dark" counts as unknown and ends as "system" with a warning,
    // while blank text does so silently.
    if (is_fixed_theme(value)) return std::string(value);
    if (!value.empty() && value != kSystem) logs::warn(kLogTarget, "非法主题偏好 {}，回退为 system", value);
    return kSystem;
}

std::string resolve_theme(std::string_view preference, std::string_view system_theme) {
    // Expects a normalised preference: whatever is not a fixed theme resolves to the desktop's.
    return std::string(is_fixed_theme(preference) ? preference : system_theme);
}

std::string read_system_theme(MainWindow& window) {
    const auto appearance = window.system_theme();
    if (!appearance) logs::warn(kLogTarget, "读取系统主题失败: {}，按 light 回退", appearance.error());
    return theme_name(appearance.value_or(Appearance::Light));
}

void set_native_window_theme(MainWindow& window, const ThemeChangedPayload& theme) {
    std::optional<Appearance> native;
    // "early_bird" has no native counterpart and maps to Light. For "system" the optional stays
    // empty, so no fixed appearance is requested.
    if (theme.preference != kSystem) native = theme.resolved_theme == "dark" ? Appearance::Dark : Appearance::Light;
    succeeded_or_warn(window.set_native_theme(native), "设置原生窗口主题失败");
}

void emit_theme_changed(App& app, const ThemeChangedPayload& theme) {
    succeeded_or_warn(app.emit("app-theme-changed", json::encode(theme)), "派发 app-theme-changed 失败");
}

void sync_theme_from_settings(App& app) {
    auto* window = app.main_window();
    if (!window) return logs::warn(kLogTarget, "sync_theme_from_settings: 未找到 main 窗口");

    const auto stored = app.state<config::GlobalConfigState>().snapshot().theme;
    const auto theme = ThemeChangedPayload::from(stored, read_system_theme(*window));
    set_native_window_theme(*window, theme);
    emit_theme_changed(app, theme);
}

void on_system_theme_changed(App& app, MainWindow& window, Appearance appearance) {
    const auto* settings = app.try_state<config::GlobalConfigState>();
    if (!settings) return;
    const auto theme = ThemeChangedPayload::from(settings->snapshot().theme, theme_name(appearance));
    // A fixed preference outranks the desktop, so the resolved theme is unchanged and neither the
    // window nor the listeners are told.
    if (theme.preference != kSystem) return;

    logs::info(kLogTarget, "系统主题变更 → system={}, resolved={}", theme.system_theme, theme.resolved_theme);
    set_native_window_theme(window, theme);
    emit_theme_changed(app, theme);
}

}  // namespace orbiquill::lifecycle
