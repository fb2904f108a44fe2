// Builds request addresses from a base address and pieces that may come from outside (ids, page tokens).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbiquill::net {

// Everything but the unreserved characters (letters, digits, "-._~") as %XX; with `form`, a space as "+".
std::string percent_encode(std::string_view text, bool form = false);

// name=value pairs joined by "&", each side form-encoded: a query or an x-www-form-urlencoded body.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

class UrlBuilder {
public:
    // The base's trailing slashes are dropped.
    explicit UrlBuilder(std::string base);

    // Appended as it stands, such as "/v1/organizations:search".
    UrlBuilder& path(std::string_view literal);
    // Appended percent-encoded, so that it stays one segment whatever it holds.
    UrlBuilder& segment(std::string_view value);
    // Form-encoded, in the order given.
    UrlBuilder& query(std::string name, std::string value);

    std::string str() const;

private:
    std::string address_;
    std::vector<std::pair<std::string, std::string>> query_;
};

}  // namespace orbiquill::net
