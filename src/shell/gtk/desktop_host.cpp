/*
 * Ties the shell to GTK: makes native windows in one shared web context and gives the application
 * an adapter to its main window. Making the window with the main label also sets what the
 * application and automation use to reach it, so both the theme callback and the automation
 * callback allow for there being no main window yet.
 */
#include "shell/gtk/desktop_host.h"

#include "command_table.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/display.h"
#include "shell/gtk/native_window.h"
#include "shell/gtk/web_context.h"

namespace orbiquill::embedded {
std::string_view icon_svg();
}  // namespace orbiquill::embedded

namespace orbiquill::shell {
namespace {

using lifecycle::Appearance;
using platform::Outcome;

constexpr int kIconSize = 128;

Outcome<> set_icon_of_all_windows() {
    // The stream reads the icon's bytes in place, without a copy.
    const auto svg = embedded::icon_svg();
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(svg.data(), svg.size(), nullptr);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) icon =
        gdk_pixbuf_new_from_stream_at_scale(stream, kIconSize, kIconSize, TRUE, nullptr, &error);
    if (!icon) return tl::unexpected<std::string>(error->message);
    // A default, taken by windows that have no icon of their own.
    gtk_window_set_default_icon(icon);
    return {};
}

class DesktopMainWindow final : public lifecycle::MainWindow {
public:
    DesktopMainWindow(NativeWindow& window, DesktopTheme& theme) : window_(window), theme_(theme) {}

    Outcome<Appearance> system_theme() override { return theme_.system(); }
    Outcome<std::vector<lifecycle::MonitorArea>> monitors() override { return monitor_areas(); }
    Outcome<> set_icon() override { return set_icon_of_all_windows(); }
    Outcome<> unminimize() override { return perform(&Window::unminimize); }
    Outcome<> show() override { return perform(&Window::show); }
    Outcome<> set_focus() override { return perform(&Window::set_focus); }

    Outcome<> set_native_theme(std::optional<Appearance> theme) override {
        theme_.apply(theme);
        return {};
    }

    Outcome<config::WindowPosition> outer_position() override {
        return require_placement().map([this] { return window_.position(); });
    }

    Outcome<> set_outer_position(config::WindowPosition position) override {
        return require_placement().map([&] { window_.move_to(position); });
    }

private:
    // Where the display server places windows, reading or setting a position gives this error
    // instead of a position that means nothing.
    static Outcome<> require_placement() {
        if (can_place_windows()) return {};
        return tl::unexpected<std::string>("the display server places windows by itself");
    }

    // One wrapper for window actions that return nothing: they are reported as successful once
    // called.
    Outcome<> perform(void (Window::*action)()) {
        (window_.*action)();
        return {};
    }

    NativeWindow& window_;
    DesktopTheme& theme_;
};

}  // namespace

DesktopHost::DesktopHost(App& app, const Context& context, EventLoop& loop)
    : Host(app, command_table(), context, loop),
      theme_([&app](Appearance now) {
          // The main window is asked for at each change: there may be none, or one without a
          // handler.
          if (auto* window = app.main_window(); window && window->on_theme_changed) window->on_theme_changed(now);
      }),
      web_context_(make_web_context(context.assets)) {
    // The view is looked up when a session asks for it, since the main window is made later; until
    // then the answer is null.
    allow_automation(web_context_.get(), [this] { return main_native_ ? main_native_->web_view() : nullptr; });
}

// The application must let go first, as its main window refers to a native window that is
// destroyed next. Both happen here, while the theme and the web context still exist.
DesktopHost::~DesktopHost() {
    app().set_main_window(nullptr);
    destroy_windows();
}

std::optional<Monitor> DesktopHost::primary_monitor() {
    return describe_monitor(default_monitor());
}

void DesktopHost::hide_windows() {
    for (const auto& label : window_labels()) find_window(label)->hide();
    // Sends the hide requests to the display now instead of leaving them to the loop.
    gdk_display_flush(gdk_display_get_default());
}

std::unique_ptr<Window> DesktopHost::make_window(const WindowConfig& config) {
    auto window = std::make_unique<NativeWindow>(*this, web_context_.get(), config);
    if (config.label == kMainWindowLabel) {
        // This pointer and the adapter's reference stay valid after the return, which moves the
        // owning pointer and not the window.
        main_native_ = window.get();
        main_window_ = std::make_unique<DesktopMainWindow>(*window, theme_);
        app().set_main_window(main_window_.get());
    }
    return window;
}

}  // namespace orbiquill::shell
