#pragma once

#include "logs/log.h"

namespace orbiquill::executor {

inline constexpr std::string_view kLogTarget = "executor";
// For what tasks themselves report: their output and their progress.
inline constexpr std::string_view kTaskLogTarget = "cli_task";

}  // namespace orbiquill::executor
