/*
 * Prepares the main window while it is still to be shown, then shows it, and stores its position
 * when a close is requested. One settings snapshot supplies both the theme and the saved corner.
 * Failing to save a corrected theme or to show the window ends the start-up with an error; trouble
 * with position, icon or focus is only logged. The theme event goes out last, once the window is
 * visible.
 */
#include "lifecycle/window.h"

#include <algorithm>

#include "config/state.h"
#include "lifecycle/log.h"
#include "lifecycle/theme.h"

namespace orbiquill::lifecycle {
namespace {

// A restored corner may stick out a little to the left or top, and must leave something to grab at the other edges.
constexpr std::int64_t kAllowedOverhang = 40;
constexpr std::int64_t kRequiredVisible = 80;

// Tests only the window's top-left corner. On a 1920 by 1080 monitor at (0, 0), x may run from -40
// to 1839 and y from -40 to 999.
bool lies_on(const MonitorArea& monitor, config::WindowPosition position) {
    const auto within = [](std::int64_t value, std::int64_t start, std::int64_t length) {
        return value >= start - kAllowedOverhang && value < start + length - kRequiredVisible;
    };
    return within(position.x, monitor.x, monitor.width) && within(position.y, monitor.y, monitor.height);
}

void restore_position(MainWindow& window, const std::optional<config::WindowPosition>& saved) {
    if (!saved) return logs::info(kLogTarget, "无历史窗口位置，使用系统默认摆放");

    const auto monitors = window.monitors();
    // If the monitors cannot be read, the check is skipped and the position is applied anyway. A
    // list that was read but is empty rejects it.
    if (monitors && std::ranges::none_of(*monitors, [&](const auto& monitor) { return lies_on(monitor, *saved); })) {
        return logs::warn(kLogTarget, "历史坐标 ({}, {}) 不在当前显示器范围内，跳过复位", saved->x, saved->y);
    }
    if (succeeded_or_warn(window.set_outer_position(*saved), "窗口位置复位失败")) {
        logs::info(kLogTarget, "窗口已复位到物理坐标 ({}, {})", saved->x, saved->y);
    }
}

void on_main_window_close(App& app, MainWindow& window) {
    const auto position = window.outer_position();
    // Without a position nothing is written, so the one saved earlier stays.
    if (!succeeded_or_warn(position, "读取窗口位置失败")) return;

    if (const auto saved = save_window_position(app, *position); !saved) {
        return logs::warn(kLogTarget, "关闭时保存窗口位置失败: {}", saved.error().fmt_display());
    }
    logs::info(kLogTarget, "已保存窗口位置 ({}, {})", position->x, position->y);
}

}  // namespace

Result<> orchestrate_main_window(App& app) {
    logs::info(kLogTarget, "开始窗口编排…");
    auto* window = app.main_window();
    if (!window) return fail(AppError::other("无法获取主窗口 main"));

    auto& state = app.state<config::GlobalConfigState>();
    const auto settings = state.snapshot();
    const auto theme = ThemeChangedPayload::from(settings.theme, read_system_theme(*window));
    // Saves only when normalising changed the text, for example " dark " to "dark", so an ordinary
    // start does not write the settings.
    if (theme.preference != settings.theme) {
        OQ_TRY(state.update([&theme](config::AppSettings& changed) { changed.theme = theme.preference; }));
        logs::info(kLogTarget, "已持久化规范化后的主题偏好: {}", theme.preference);
    }
    set_native_window_theme(*window, theme);
    logs::info(kLogTarget, "主题同步完成: preference={}, system={}, resolved={}", theme.preference, theme.system_theme,
               theme.resolved_theme);

    // Done before show(), so the window does not appear in one place and then jump to another.
    restore_position(*window, settings.last_position);
    // Both handlers keep a reference to the app and a plain pointer to the window, so these must
    // outlive them.
    window->on_close_requested = [&app, window] { on_main_window_close(app, *window); };
    window->on_theme_changed = [&app, window](Appearance now) { on_system_theme_changed(app, *window, now); };
    succeeded_or_warn(window->set_icon(), "设置窗口图标失败");

    if (const auto shown = window->show(); !shown) return fail(AppError::other("显示主窗口失败: " + shown.error()));
    succeeded_or_warn(window->set_focus(), "主窗口抢焦点失败");
    emit_theme_changed(app, theme);
    logs::info(kLogTarget, "窗口编排完成，主窗口已显示");
    return {};
}

void show_main_window(App& app) {
    auto* window = app.main_window();
    if (!window) return logs::error(kLogTarget, "未找到主窗口 main，无法显示");

    // Each step runs even if the one before failed, so a failed unminimize still leaves show and
    // focus a chance.
    succeeded_or_warn(window->unminimize(), "主窗口 unminimize 失败");
    succeeded_or_warn(window->show(), "主窗口 show 失败");
    succeeded_or_warn(window->set_focus(), "主窗口 set_focus 失败");
}

Result<> save_window_position(App& app, config::WindowPosition position) {
    auto* state = app.try_state<config::GlobalConfigState>();
    if (!state) return fail(AppError::other("GlobalConfigState 尚未注入"));
    // Touches just the one field of the settings passed in by update, not a copy taken at
    // start-up, so it does not put back old values.
    OQ_TRY(state->update([position](config::AppSettings& settings) { settings.last_position = position; }));
    return {};
}

}  // namespace orbiquill::lifecycle
