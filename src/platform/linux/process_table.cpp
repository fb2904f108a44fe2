#include "platform/process_table.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace orbiquill::platform {

std::vector<int> find_processes_by_executable(std::span<const fs::path> executables) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        int pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        std::error_code unreadable;
        const fs::path program = fs::read_symlink(entry.path() / "exe", unreadable);
        if (unreadable) continue;
        if (std::ranges::find(executables, program) != executables.end()) found.push_back(pid);
    }
    std::ranges::sort(found);
    found.erase(std::ranges::unique(found).begin(), found.end());
    return found;
}

bool process_exists(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void end_process(int pid, EndRequest request) {
    if (pid <= 0) return;
    ::kill(pid, request == EndRequest::Ask ? SIGTERM : SIGKILL);
}

}  // namespace orbiquill::platform
