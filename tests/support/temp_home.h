// Throw-away folders and environment variables.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/files.h"

namespace orbiquill::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    ~TempDir();

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets a variable (or, given nothing, unsets it) for this process and its children, and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// An empty HOME with the XDG folders at their defaults inside it, cut off from the user's desktop session.
class TempHome : public TempDir {
public:
    TempHome();

    fs::path settings_file() const { return path() / ".config/com.ortwell.orbiquill/settings.json"; }
    fs::path app_data_dir() const { return path() / ".local/share/com.ortwell.orbiquill"; }
    fs::path database_file() const { return app_data_dir() / "data/orbiquill.db"; }
    fs::path data_root() const { return path() / ".local/share/Orbiquill"; }
    fs::path log_dir() const { return path() / ".local/state/Orbiquill/logs"; }
    fs::path log_file() const { return log_dir() / "orbiquill_app.log"; }

    // The content of the one crash log; throws unless there is exactly one.
    std::string crash_log() const;

private:
    std::list<ScopedEnv> variables_;
};

// These throw when they fail. `put_file` creates missing folders.
void put_file(const fs::path& path, std::string_view content);
std::string file_content(const fs::path& path);
std::vector<std::string> names_in(const fs::path& directory);

// Whether a descriptor of this or another process holds the advisory lock (flock) of the file, which must exist.
bool is_locked(const fs::path& file);

}  // namespace orbiquill::test
