// A top-level GTK window filled by its webview.
#pragma once

#include "shell/gtk/web_view.h"

namespace orbiquill::shell {

class NativeWindow final : public Window {
public:
    NativeWindow(Host& host, WebKitWebContext* context, WindowConfig config);
    ~NativeWindow() override;

    void minimize() override { gtk_window_iconify(window_); }
    void unminimize() override { gtk_window_deiconify(window_); }
    void toggle_maximize() override;
    bool is_maximized() override { return gtk_window_is_maximized(window_); }
    // The window appears once its page has loaded, so that it is never seen empty.
    void show() override { set_visible(true); }
    void hide() override { set_visible(false); }
    void set_focus() override;
    void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }
    void start_dragging() override;
    std::optional<Monitor> current_monitor() override;

    WebKitWebView* web_view() const { return view_.view(); }

    // In physical pixels; see can_place_windows().
    config::WindowPosition position() const;
    void move_to(config::WindowPosition position);

private:
    GtkWidget* widget() const { return GTK_WIDGET(window_); }
    GdkWindow* surface() const { return gtk_widget_get_window(widget()); }

    void fit_to(GdkMonitor* monitor);
    void set_visible(bool visible);
    void stop_waiting_for_page();

    WindowConfig config_;
    GtkWindow* window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    WebView view_;
    guint page_wait_ = 0;  // the timer that runs while the first page loads
    std::pair<int, int> size_;
    Signals signals_;
};

}  // namespace orbiquill::shell
