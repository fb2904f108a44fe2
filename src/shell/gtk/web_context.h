// What all webviews share: the app:// scheme and the website data (local storage).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/assets.h"
#include "shell/gtk/gobject.h"

namespace orbiquill::shell {

// To a content-security policy, 'self' includes https on the same host: so the host is one that can never exist.
inline constexpr std::string_view kAppOrigin = "app://orbiquill.invalid";

bool is_app_url(const char* url);

Owned<WebKitWebContext> make_web_context(const AssetTable& assets);

// A reply too large to hand over as a script value waits for its page to fetch it, once, from the address (on the
// application's origin) that this returns; no other view may fetch it. Main thread only.
std::string hold_reply(WebKitWebView* view, std::string reply);
// Drops what a view's pages have not fetched.
void drop_replies(WebKitWebView* view);

}  // namespace orbiquill::shell
