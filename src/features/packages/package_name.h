// What a package may be called, and when two names mean the same package.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbiquill::conda {

inline constexpr std::size_t kMaxPackageNameBytes = 64;

// A plain name: no version, channel, path or option. The name is not trimmed.
bool is_valid_package_name(std::string_view name);

// The comparison form: lower-case letters and digits, with one "-" for each run of separators between them.
std::string normalize_package_name(std::string_view name);

// The name under which the package index knows a package that the catalogue calls otherwise ("torch" for "pytorch"),
// else the name unchanged.
std::string pip_distribution_name(std::string_view catalogue_name);

// The catalogue's name of a distribution that the index knows under another name ("pytorch" for "torch"); none for
// every other distribution.
std::optional<std::string> catalogue_name_of_distribution(std::string_view distribution);

}  // namespace orbiquill::conda
