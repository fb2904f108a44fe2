#pragma once

#include <string>
#include <vector>

#include "shell/assets.h"

namespace orbiquill::shell {

// The desktop application, from start to end; returns its exit status. A start-up failure ends the process with a crash
// log and status 101.
int run(const std::vector<std::string>& argv, AssetTable assets);

}  // namespace orbiquill::shell
