#include "shell/gtk/native_window.h"

#include <algorithm>

#include "shell/gtk/display.h"
#include "shell/gtk/resize_grips.h"

namespace orbiquill::shell {
namespace {

// After this long, an empty window is better than no sign of life.
constexpr guint kPageWaitMs = 4000;

}  // namespace

NativeWindow::NativeWindow(Host& host, WebKitWebContext* context, WindowConfig config)
    : config_(std::move(config)), view_(host, context, config_, [this] { stop_waiting_for_page(); }) {
    set_title(config_.title);
    gtk_window_set_decorated(window_, config_.decorations);
    gtk_window_set_resizable(window_, config_.resizable);
    gtk_window_set_focus_on_map(window_, config_.focus);
    if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    fit_to(default_monitor());

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view_.widget());
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    if (config_.resizable && !config_.decorations) add_resize_grips(window_, GTK_OVERLAY(overlay), signals_);
    gtk_widget_show_all(overlay);
    gtk_widget_grab_focus(view_.widget());
    // The page is laid out at its real size while it is still unseen.
    gtk_widget_realize(view_.widget());

    // What shows where the webview has not drawn yet: at first, and along the edges of a growing window.
    signals_.connect(overlay, "draw", [](cairo_t* canvas) -> gboolean {
        const auto colour = WebView::background();
        gdk_cairo_set_source_rgba(canvas, &colour);
        cairo_paint(canvas);
        return FALSE;
    });
    signals_.connect(window_, "delete-event", [this, &host](GdkEvent*) -> gboolean {
        host.close_window(config_.label);
        return TRUE;
    });
    const auto announce_size = [this, &host] { host.announce_resize(config_.label, size_.first, size_.second); };
    signals_.connect(window_, "configure-event", [this, announce_size](GdkEventConfigure* event) -> gboolean {
        const int scale = gtk_widget_get_scale_factor(widget());
        const std::pair size(event->width * scale, event->height * scale);
        if (std::exchange(size_, size) != size) announce_size();
        return FALSE;
    });
    // Pages read the state when the size changes, but the two change in any order, or the state alone.
    signals_.connect(window_, "notify::is-maximized", [announce_size](GParamSpec*) { announce_size(); });

    const auto on_timeout = [](gpointer self) { static_cast<NativeWindow*>(self)->stop_waiting_for_page(); };
    page_wait_ = g_timeout_add_once(kPageWaitMs, on_timeout, this);
}

NativeWindow::~NativeWindow() {
    if (page_wait_) g_source_remove(page_wait_);
    signals_.disconnect();
    view_.disconnect();
    gtk_widget_destroy(widget());
}

void NativeWindow::toggle_maximize() {
    is_maximized() ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
}

void NativeWindow::set_focus() {
    if (gtk_widget_get_visible(widget())) gtk_window_present_with_time(window_, focus_timestamp(surface()));
}

void NativeWindow::start_dragging() {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0;
    int y = 0;
    GdkModifierType buttons{};
    gdk_window_get_device_position(surface(), pointer, &x, &y, &buttons);
    // After a quick click the button is up again by now, and the window would stick to the pointer.
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    gdk_window_get_root_coords(surface(), x, y, &x, &y);
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

std::optional<Monitor> NativeWindow::current_monitor() {
    return describe_monitor(gdk_display_get_monitor_at_window(gdk_display_get_default(), surface()));
}

config::WindowPosition NativeWindow::position() const {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    const int scale = gtk_widget_get_scale_factor(widget());
    return {x * scale, y * scale};
}

void NativeWindow::move_to(config::WindowPosition position) {
    const int scale = gtk_widget_get_scale_factor(widget());
    fit_to(gdk_display_get_monitor_at_point(gdk_display_get_default(), position.x / scale, position.y / scale));
    gtk_window_move(window_, position.x / scale, position.y / scale);
}

// The configured size and minimum size, as far as the monitor has room for them.
void NativeWindow::fit_to(GdkMonitor* monitor) {
    GdkRectangle room{.width = G_MAXINT, .height = G_MAXINT};
    if (monitor) gdk_monitor_get_workarea(monitor, &room);
    GdkGeometry limits{.min_width = std::min<int>(config_.min_width, room.width),
                       .min_height = std::min<int>(config_.min_height, room.height)};
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    const int width = std::clamp<int>(config_.width, limits.min_width, room.width);
    const int height = std::clamp<int>(config_.height, limits.min_height, room.height);
    gtk_window_set_default_size(window_, width, height);
    gtk_window_resize(window_, width, height);
}

void NativeWindow::set_visible(bool visible) {
    config_.visible = visible;
    if (!page_wait_) gtk_widget_set_visible(widget(), visible);
}

void NativeWindow::stop_waiting_for_page() {
    if (!page_wait_) return;
    g_source_remove(std::exchange(page_wait_, 0));
    set_visible(config_.visible);
    if (config_.focus) set_focus();
}

}  // namespace orbiquill::shell
