#include "platform/dir_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <memory>

namespace orbiquill::platform {
namespace {

fs::file_type type_of(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISLNK(mode)) return fs::file_type::symlink;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    return fs::file_type::unknown;
}

std::int64_t millis(const timespec& time) {
    if (time.tv_sec < 0) return -1;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    if (time.tv_sec > (kMax - 999) / 1000) return kMax;
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

DirListing list_dir_entries(const fs::path& folder) {
    DirListing listing;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return listing;
    listing.opened = true;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            listing.complete = false;
            continue;
        }
        listing.entries.push_back({std::string(name), type_of(status.st_mode), millis(status.st_mtim)});
    }
    return listing;
}

}  // namespace orbiquill::platform
