#include "features/packages/package_name.h"

#include <utility>

#include "util/text.h"

namespace orbiquill::conda {

bool is_valid_package_name(std::string_view name) {
    return !name.empty() && name.size() <= kMaxPackageNameBytes && text::is_ascii_alphanumeric(name.front()) &&
           text::is_alphanumeric_or(name, "-._") && !text::contains(name, "..");
}

std::string normalize_package_name(std::string_view name) {
    std::string normalized;
    bool separated = false;
    for (const char c : text::to_ascii_lower(name)) {
        if (text::is_ascii_alphanumeric(c)) {
            if (std::exchange(separated, false)) normalized += '-';
            normalized += c;
        } else if (c == '-' || c == '.' || c == '_') {
            separated = !normalized.empty();
        }
    }
    return normalized;
}

}  // namespace orbiquill::conda
