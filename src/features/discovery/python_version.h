// The Python versions that environments and templates may use.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orbiquill::conda {

inline constexpr std::array<std::string_view, 3> kSupportedPythonVersions{"3.10", "3.11", "3.12"};
inline constexpr std::string_view kDefaultPythonVersion = "3.11";

bool is_supported_python_version(std::string_view version);

// The trimmed text up to its second ".", whatever the pieces hold.
std::string clean_python_version(std::string_view version);

// Major.minor of a pin such as "python=3.11.4". A pin that does not begin with two numbers is only trimmed.
std::string normalize_python_pin(std::string_view pin);

}  // namespace orbiquill::conda
