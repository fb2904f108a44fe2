// WebDriver sessions in test builds: with the automation switch on, the web engine accepts a session and gives it the
// main window's webview; every webview is then made under automation, so that a session also sees the windows that
// the application opens itself (settings). Release builds are never driven.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace orbiquill::shell {

// Whether this process lets a WebDriver session drive it.
bool automation_enabled();

// Lets sessions start on `context`; each is given the view that `main_view` returns.
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace orbiquill::shell
