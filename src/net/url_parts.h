// An absolute web address taken apart as the HTTP client reads it.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace orbiquill::net {

struct UrlParts {
    std::string url;     // normalised, as requested
    std::string scheme;  // lower case
    std::string host;
    std::string path;  // percent-encoded as written, without query and fragment
};

// Any scheme; the error is the parser's description.
[[nodiscard]] tl::expected<UrlParts, std::string> parse_url(const std::string& text);

// `reference` (absolute, or relative to `base`) as an absolute address.
[[nodiscard]] tl::expected<UrlParts, std::string> resolve_url(const std::string& base, const std::string& reference);

}  // namespace orbiquill::net
