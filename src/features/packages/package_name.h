// What a package may be called, and when two names mean the same package.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiquill::conda {

inline constexpr std::size_t kMaxPackageNameBytes = 64;

// A plain name: no version, channel, path or option. The name is not trimmed.
bool is_valid_package_name(std::string_view name);

// The comparison form: lower-case letters and digits, with one "-" for each run of separators between them.
std::string normalize_package_name(std::string_view name);

}  // namespace orbiquill::conda
