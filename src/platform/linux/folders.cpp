#include "platform/folders.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "identity.h"
#include "platform/outside_file.h"
#include "platform/system.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::platform {
namespace {

// The file holds a line for each of a few folders.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The XDG rule: a variable that is empty or relative counts as not set.
std::optional<fs::path> absolute_path_variable(const char* name) {
    const fs::path value = environment_variable(name).value_or("");
    return value.is_absolute() ? std::optional(value) : std::nullopt;
}

std::optional<fs::path> xdg_dir(const char* variable, std::string_view under_home) {
    if (auto value = absolute_path_variable(variable)) return value;
    if (const auto home = home_dir()) return *home / under_home;
    return std::nullopt;
}

std::optional<fs::path> config_home() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

tl::expected<fs::path, std::string> app_dir_in(const std::optional<fs::path>& base) {
    if (!base) return tl::unexpected<std::string>("HOME is not set");
    return *base / kAppIdentifier;
}

bool is_own_and_writable(const fs::path& directory) {
    struct stat status {};
    return stat(directory.c_str(), &status) == 0 && status.st_uid == geteuid() && access(directory.c_str(), W_OK) == 0;
}

// The last assignment to `key` in user-dirs.dirs. GLib reads that file too, but only once per process.
std::optional<fs::path> user_dir(std::string_view key) {
    const auto config = config_home();
    if (!config) return std::nullopt;

    std::string value;
    std::istringstream lines(read_outside_file(*config / "user-dirs.dirs", kMaxUserDirsBytes).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const std::string_view assignment = line;
        const auto equals = assignment.find('=');
        if (equals == std::string_view::npos || text::trim(assignment.substr(0, equals)) != key) continue;
        g_autofree char* unquoted =
            g_shell_unquote(std::string(text::trim(assignment.substr(equals + 1))).c_str(), nullptr);
        if (unquoted) value = unquoted;
    }

    constexpr std::string_view kHomePrefix = "$HOME/";
    const auto home = home_dir();
    if (home && value.starts_with(kHomePrefix)) return *home / value.substr(kHomePrefix.size());
    return value.starts_with('/') ? std::optional<fs::path>(value) : std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() {
    return absolute_path_variable("HOME");
}

std::optional<fs::path> roaming_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> local_data_dir() {
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}

tl::expected<fs::path, std::string> app_config_dir() {
    return app_dir_in(config_home());
}

tl::expected<fs::path, std::string> app_data_dir() {
    return app_dir_in(roaming_data_dir());
}

tl::expected<fs::path, std::string> app_runtime_dir() {
    const auto session = absolute_path_variable("XDG_RUNTIME_DIR");
    // After su or sudo the variable may still name another user's folder; root's files there would lock them out.
    return app_dir_in(session && is_own_and_writable(*session) ? session : local_data_dir());
}

fs::path downloads_dir() {
    return user_dir("XDG_DOWNLOAD_DIR").value_or(home_dir().value_or(".") / "Downloads");
}

bool is_writable(const fs::path& path) {
    return access(path.c_str(), W_OK) == 0;
}

}  // namespace orbiquill::platform
