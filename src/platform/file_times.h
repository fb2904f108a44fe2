// When a file came into being, as far as its file system records it.
#pragma once

#include <chrono>
#include <optional>

#include "util/files.h"

namespace orbiquill::platform {

// The birth time, or the last modification where the file system keeps no birth time; follows links. Empty when the
// file cannot be examined.
std::optional<std::chrono::system_clock::time_point> creation_time(const fs::path& path);

}  // namespace orbiquill::platform
