#include "features/packages/package_name.h"

#include <array>
#include <utility>

#include "util/text.h"

namespace orbiquill::conda {
namespace {

struct IndexName {
    std::string_view catalogue;
    std::string_view distribution;
};

// Catalogue names, as the scan of site-packages reports them, that are not the distribution's own.
constexpr std::array kIndexNames{IndexName{"pytorch", "torch"}};

}  // namespace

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

std::string pip_distribution_name(std::string_view catalogue_name) {
    const auto key = normalize_package_name(catalogue_name);
    for (const auto& [catalogue, distribution] : kIndexNames) {
        if (key == catalogue) return std::string(distribution);
    }
    return std::string(catalogue_name);
}

std::optional<std::string> catalogue_name_of_distribution(std::string_view distribution) {
    const auto key = normalize_package_name(distribution);
    for (const auto& [catalogue, known] : kIndexNames) {
        if (key == known) return std::string(catalogue);
    }
    return std::nullopt;
}

}  // namespace orbiquill::conda
