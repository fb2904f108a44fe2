#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orbiquill::platform {

// The path that a file: URL names. Empty when the URL is malformed, is not UTF-8 or names a file on another machine.
std::optional<std::filesystem::path> path_of_file_url(const std::string& url);

}  // namespace orbiquill::platform
