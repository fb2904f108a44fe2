#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace orbiquill::platform {
namespace {

std::chrono::system_clock::time_point to_time_point(const statx_timestamp& stamp) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> creation_time(const fs::path& path) {
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &status) != 0) {
        return std::nullopt;
    }
    if ((status.stx_mask & STATX_BTIME) != 0) return to_time_point(status.stx_btime);
    if ((status.stx_mask & STATX_MTIME) != 0) return to_time_point(status.stx_mtime);
    return std::nullopt;
}

}  // namespace orbiquill::platform
