// What an environment in a sandbox may be called.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::sandbox {

inline constexpr std::size_t kMaxEnvNameLength = 10;

// The trimmed name, when it meets the rule: 1 to 10 ASCII letters, digits and "_", not starting with a digit.
[[nodiscard]] Result<std::string> validate_env_name(std::string_view name);

// The same, refusing also the names that the sandbox keeps for itself.
[[nodiscard]] Result<std::string> validate_import_env_name(std::string_view name);

// A name like the given one that meets the rule; "imported" when nothing of it can be used.
std::string suggest_env_name(std::string_view name);

}  // namespace orbiquill::sandbox
