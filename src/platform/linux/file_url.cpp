#include "platform/file_url.h"

#include <glib.h>

#include "util/text.h"

namespace orbiquill::platform {

std::optional<std::filesystem::path> path_of_file_url(const std::string& url) {
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED);
    g_autoptr(GUri) uri = g_uri_parse(url.c_str(), flags, nullptr);
    if (!uri) return std::nullopt;

    const char* host = g_uri_get_host(uri);
    if (host && *host && !text::equals_ignore_ascii_case(host, "localhost")) return std::nullopt;

    g_autofree char* path = g_uri_unescape_string(g_uri_get_path(uri), "/");
    if (!path || *path != '/' || !text::is_valid_utf8(path)) return std::nullopt;
    return path;
}

}  // namespace orbiquill::platform
