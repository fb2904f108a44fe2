// Whether this process's user may replace a file of its own: it owns the entry and can write it.
#pragma once

#include <filesystem>

namespace orbiquill::platform {

// Never true of a link.
bool owned_and_writable(const std::filesystem::path& path);

}  // namespace orbiquill::platform
