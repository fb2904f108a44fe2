/*
 * Gives the shell's log records one shared target name, "shell".
 */
#pragma once

#include "logs/log.h"

namespace orbiquill::shell {

inline constexpr std::string_view kLogTarget = "shell";

}  // namespace orbiquill::shell
