// The webview of one window: shows a page of the application, keeps it there and joins it to the host.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject.h"
#include "shell/host.h"

namespace orbiquill::shell {

class WebView {
public:
    // Starts loading. `on_ready` is called whenever a page is fit to be seen, or has failed to load.
    WebView(Host& host, WebKitWebContext* context, const WindowConfig& config, std::function<void()> on_ready);
    ~WebView();

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    WebKitWebView* view() const { return view_.get(); }
    // The interface's background colour in the current theme.
    static GdkRGBA background();
    // Before the widget is destroyed.
    void disconnect() { signals_.disconnect(); }

private:
    void install_transport();
    void confine_navigation();
    void follow_loading();
    void follow_web_process();
    // Hands a large reply to the page; what goes back instead, as the script's reply.
    std::string hand_over(std::string reply);
    void match_background_to_theme();

    PageId open_page();
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    Host& host_;
    std::string label_;
    std::function<void()> on_ready_;
    Owned<GCancellable> closed_{g_cancellable_new()};
    Owned<WebKitWebView> view_;
    PageId page_ = open_page();
    bool loaded_ = false;
    // The page's web process reads large replies itself (web_process/replies.cpp).
    bool direct_replies_ = false;
    Signals signals_;
};

}  // namespace orbiquill::shell
