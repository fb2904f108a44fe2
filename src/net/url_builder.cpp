/*
 * Collects an address in two stores: path pieces go straight into address_, while query pairs wait
 * in query_ until str() encodes them behind the "?". Path pieces may therefore still be added
 * after a query pair, and str() can be called repeatedly.
 */
#include "net/url_builder.h"

#include <fmt/format.h>

namespace orbiquill::net {
namespace {

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text, bool form) {
    std::string encoded;
    for (const char c : text) {
        if (is_unreserved(c)) {
            encoded += c;
        } else if (form && c == ' ') {
            encoded += '+';
        } else {
            // The cast keeps bytes above 0x7F from being formatted as negative numbers: "é" in
            // UTF-8 becomes "%C3%A9".
            encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return encoded;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty()) encoded += '&';
        encoded += percent_encode(name, true) + '=' + percent_encode(value, true);
    }
    return encoded;
}

UrlBuilder::UrlBuilder(std::string base) : address_(std::move(base)) {
    while (address_.ends_with('/')) address_.pop_back();
}

UrlBuilder& UrlBuilder::path(std::string_view literal) {
    address_ += literal;
    return *this;
}

UrlBuilder& UrlBuilder::segment(std::string_view value) {
    // A "/" inside the value turns into "%2F". No separator is added, so the piece before must end
    // with "/".
    address_ += percent_encode(value);
    return *this;
}

UrlBuilder& UrlBuilder::query(std::string name, std::string value) {
    query_.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string UrlBuilder::str() const {
    return query_.empty() ? address_ : address_ + '?' + form_encode(query_);
}

}  // namespace orbiquill::net
