/*
 * Names the log target that the toolchain's installation and progress messages share.
 */
#pragma once

#include "logs/log.h"

namespace orbiquill::welcome {

inline constexpr std::string_view kLogTarget = "welcome_env";

}  // namespace orbiquill::welcome
