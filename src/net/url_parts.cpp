/*
 * Takes addresses apart with libcurl's URL parser. Both entry points run through resolve_url(),
 * which loads the base, if there is one, and then the reference into the same handle before
 * reading the parts back.
 */
#include "net/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace orbiquill::net {
namespace {

std::string part(CURLU* parsed, CURLUPart which) {
    char* found = nullptr;
    curl_url_get(parsed, which, &found, 0);
    const std::unique_ptr<char, decltype(&curl_free)> owned(found, curl_free);
    // A part that the address lacks leaves the pointer null and becomes an empty string.
    return found ? found : "";
}

}  // namespace

tl::expected<UrlParts, std::string> parse_url(const std::string& text) {
    return resolve_url("", text);
}

tl::expected<UrlParts, std::string> resolve_url(const std::string& base, const std::string& reference) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!base.empty()) {
        if (const auto code = curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
            code != CURLUE_OK) {
            return tl::unexpected(std::string(curl_url_strerror(code)));
        }
    }
    // On a handle that already holds an address, a relative reference is resolved against it:
    // "../c" on the path "/a/b/x" gives "/a/c". Without a base it is an error.
    if (const auto code = curl_url_set(parsed.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK) {
        return tl::unexpected(std::string(curl_url_strerror(code)));
    }
    return UrlParts{.url = part(parsed.get(), CURLUPART_URL),
                    .scheme = part(parsed.get(), CURLUPART_SCHEME),
                    .host = part(parsed.get(), CURLUPART_HOST),
                    .path = part(parsed.get(), CURLUPART_PATH)};
}

}  // namespace orbiquill::net
