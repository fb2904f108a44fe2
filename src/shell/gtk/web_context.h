// What all webviews share: the app:// scheme and the website data (local storage).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.h"
#include "shell/gtk/gobject.h"

namespace orbiquill::shell {

// To a content-security policy, 'self' includes https on the same host: so the host is one that can never exist.
inline constexpr std::string_view kAppOrigin = "app://orbiquill.invalid";

bool is_app_url(const char* url);

Owned<WebKitWebContext> make_web_context(const AssetTable& assets);

}  // namespace orbiquill::shell
