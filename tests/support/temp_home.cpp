/*
 * Gives a test its own folders and environment variables and puts things back when the objects are
 * destroyed. A ScopedEnv remembers the value it replaces, and a TempHome combines a temporary
 * folder with several of them. The file helpers turn failed results into exceptions that carry the
 * path.
 */
#include "support/temp_home.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system.h"

namespace orbiquill::test {
namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
    // No value removes the variable, which is not the same as setting it to an empty string.
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
}

template <class T>
T or_throw(IoResult<T> result, const fs::path& path) {
    if (!result) throw std::system_error(result.error(), path.string());
    // For a result without a value there is nothing to move out, and the branch is not compiled.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

TempDir::TempDir() {
    std::string name = fs::temp_directory_path() / "orbiquill-test-XXXXXX";
    // mkdtemp replaces the six X in place, so name holds the real path afterwards.
    if (!mkdtemp(name.data())) throw std::system_error(last_system_error().value(), name);
    // Links in the path of the temporary folder are resolved, so that it compares equal to paths
    // that the system reports.
    path_ = fs::canonical(name);
}

TempDir::~TempDir() {
    // An exception must not leave a destructor, so a folder that cannot be removed stays behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(platform::environment_variable(name_.c_str())) {
    // The old value was read in the initialiser list, before this line overwrites it. Nested
    // changes of one variable must therefore end in reverse order.
    set_variable(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_variable(name_, previous_);
}

TempHome::TempHome() {
    fs::create_directory(path() / "run");
    // The folder gets mode 0700, as the XDG rules demand of a runtime directory.
    fs::permissions(path() / "run", fs::perms::owner_all);
    variables_.emplace_back("HOME", path());
    variables_.emplace_back("XDG_RUNTIME_DIR", path() / "run");
    variables_.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        variables_.emplace_back(name, std::nullopt);
    }
}

std::string TempHome::crash_log() const {
    auto names = names_in(log_dir());
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("crash-"); });
    // None and several are both errors, so a test cannot read the wrong crash log by chance.
    if (names.size() != 1) throw std::runtime_error(std::to_string(names.size()) + " crash logs");
    return file_content(log_dir() / names.front());
}

void put_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    or_throw(write_file(path, content), path);
}

std::string file_content(const fs::path& path) {
    return or_throw(read_file(path), path);
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : or_throw(list_directory(directory), directory)) names.push_back(entry.filename());
    return names;
}

bool is_locked(const fs::path& file) {
    // A flock belongs to the open file description, so this new one also conflicts with a lock
    // that the test's own process holds elsewhere.
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // If the attempt got the lock, closing the descriptor gives it up again.
    close(fd);
    return !free;
}

}  // namespace orbiquill::test
