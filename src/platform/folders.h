// The user's folders. They are looked up at every call, and nothing is created.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace orbiquill::platform {

// Each is empty when neither its own variable nor the home directory is known.
std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> roaming_data_dir();
std::optional<std::filesystem::path> local_data_dir();

// The application's own directories, named after its identifier.
tl::expected<std::filesystem::path, std::string> app_config_dir();
tl::expected<std::filesystem::path, std::string> app_data_dir();
// For sockets and locks; among the local data where the session has no folder for those.
tl::expected<std::filesystem::path, std::string> app_runtime_dir();

std::filesystem::path downloads_dir();

// Whether this process may create, change and remove entries in the directory (or change the file).
bool is_writable(const std::filesystem::path& path);

}  // namespace orbiquill::platform
