// The webview of one window: shows a page of the application, keeps it there and joins it to the host.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject.h"
#include "shell/host.h"

namespace orbiquill::shell {

class WebView {
public:
    // Starts loading. `on_loaded` is called whenever a page has loaded, or failed to.
    WebView(Host& host, WebKitWebContext* context, const WindowConfig& config, std::function<void()> on_loaded);
    ~WebView();

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    // Before the widget is destroyed.
    void disconnect() { signals_.disconnect(); }

private:
    void install_transport();
    void confine_navigation();
    void follow_loading(std::function<void()> on_loaded);
    void match_background_to_theme();

    PageId open_page();
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    Host& host_;
    std::string label_;
    Owned<WebKitWebView> view_;
    PageId page_ = open_page();
    bool loaded_ = false;
    Signals signals_;
};

}  // namespace orbiquill::shell
