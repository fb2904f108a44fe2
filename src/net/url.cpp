/*
 * Lets libcurl's URL parser split an address and compares the parts, so that a check made here and
 * the request sent later agree on scheme and host. A malformed address yields empty parts and thus
 * the answer false.
 */
#include "net/url.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <memory>

namespace orbiquill::net {
namespace {

// Empty when the address is malformed.
std::string url_part(const std::string& url, CURLUPart which) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* part = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        curl_url_get(parsed.get(), which, &part, 0);
    }
    const std::unique_ptr<char, decltype(&curl_free)> owned(part, curl_free);
    return part ? part : "";
}

}  // namespace

bool is_https(const std::string& url) {
    return url_part(url, CURLUPART_SCHEME) == "https";
}

bool is_loopback(const std::string& url) {
    const RE2 loopback_host(R"((?i)localhost|\[::1\]|127(\.(25[0-5]|2[0-4]\d|1?\d?\d)){3})");
    const auto scheme = url_part(url, CURLUPART_SCHEME);
    return (scheme == "http" || scheme == "https") && RE2::FullMatch(url_part(url, CURLUPART_HOST), loopback_host);
}

}  // namespace orbiquill::net
