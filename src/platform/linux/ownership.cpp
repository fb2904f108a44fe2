/*
 * Accepts a path only if the entry itself, not a link's target, belongs to the effective user and
 * that user may write to it.
 */
#include "platform/ownership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbiquill::platform {

bool owned_and_writable(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace orbiquill::platform
