/*
 * Finds, checks, dates and ends processes by id, taking what it needs from /proc and from signals.
 * The functions share no state, and none lets an id of zero or below through, because kill would
 * take such a number as a process group.
 */
#include "platform/process_table.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace orbiquill::platform {

std::vector<int> find_processes_by_executable(std::span<const fs::path> executables) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        int pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only an entry whose whole name is a positive number is a process: "self" does not parse,
        // and "12a" stops before its end.
        if (parsed != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        std::error_code unreadable;
        const fs::path program = fs::read_symlink(entry.path() / "exe", unreadable);
        // The process may have ended since the listing, or its link may be closed to us; it is
        // left out and the search goes on.
        if (unreadable) continue;
        if (std::ranges::find(executables, program) != executables.end()) found.push_back(pid);
    }
    std::ranges::sort(found);
    found.erase(std::ranges::unique(found).begin(), found.end());
    return found;
}

bool process_exists(int pid) {
    // Signal 0 delivers nothing and only checks the target. EPERM still proves that the process
    // exists.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::optional<std::chrono::system_clock::time_point> process_start_time(int pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line(std::istreambuf_iterator<char>(stat), {});
    // The fields after the program's name, which stands in parentheses: the start, in clock ticks since the boot, is
    // the 20th of them.
    const auto name_end = line.rfind(')');
    // Also the way out when the process is gone, since the line is then empty. The search runs
    // from the back because a program's name may itself hold a parenthesis.
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field;) ++i;
    std::uint64_t ticks = 0;
    if (!fields || std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc()) {
        return std::nullopt;
    }

    std::ifstream system("/proc/stat");
    std::int64_t boot = -1;
    for (std::string name; system >> name;) {
        if (name == "btime") {
            system >> boot;
            break;
        }
        system.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    const long per_second = sysconf(_SC_CLK_TCK);
    if (!system || boot < 0 || per_second <= 0) return std::nullopt;
    // With 100 ticks a second, 250 ticks give 2500 ms after the boot time, which is itself known
    // only to the second.
    return std::chrono::system_clock::time_point(std::chrono::seconds(boot)) +
           std::chrono::milliseconds(ticks * 1000 / static_cast<std::uint64_t>(per_second));
}

void end_process(int pid, EndRequest request) {
    if (pid <= 0) return;
    ::kill(pid, request == EndRequest::Ask ? SIGTERM : SIGKILL);
}

}  // namespace orbiquill::platform
