// Who this program is.
#pragma once

#include <string_view>

namespace orbiquill {

inline constexpr std::string_view kProductName = "Orbiquill";
inline constexpr std::string_view kAppVersion = "0.4.0-beta.1";
inline constexpr std::string_view kAppIdentifier = "com.ortwell.orbiquill";

}  // namespace orbiquill
