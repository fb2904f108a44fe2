#include "platform/set_aside.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <functional>

#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {
namespace {

constexpr int kMaxCopies = 1000;

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISFIFO(mode)) return EntryKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
    if (S_ISSOCK(mode)) return EntryKind::Socket;
    return EntryKind::Other;
}

IoResult<std::string> read_all(const UniqueFd& file) {
    std::string content;
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(file.get(), buffer.data(), buffer.size()));
        if (count < 0) return last_system_error();
        if (count == 0) return content;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

bool write_all(const UniqueFd& file, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(file.get(), content.data(), content.size()));
        if (written < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return fsync(file.get()) == 0;
}

// Calls `claim` with base, base.1, base.2 … until it claims one (returns 0) or fails other than with EEXIST.
IoResult<fs::path> claim_free_name(const fs::path& base, const std::function<int(const fs::path&)>& claim) {
    for (int number = 0; number < kMaxCopies; ++number) {
        fs::path name = base;
        if (number > 0) name += "." + std::to_string(number);
        if (claim(name) == 0) return name;
        if (errno != EEXIST) return last_system_error();
    }
    return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
    constexpr std::array<std::string_view, 7> kNames{"不存在", "普通文件", "目录",    "FIFO",
                                                     "设备",   "套接字",   "特殊文件"};
    return kNames[static_cast<std::size_t>(kind)];
}

IoResult<ReadEntry> read_if_regular(const fs::path& path) {
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ReadEntry{EntryKind::Missing, {}};
        // A socket cannot be opened at all.
        if (struct stat status{}; error == ENXIO && stat(path.c_str(), &status) == 0) {
            return ReadEntry{kind_of(status.st_mode), {}};
        }
        errno = error;
        return last_system_error();
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return last_system_error();
    const auto kind = kind_of(status.st_mode);
    if (kind != EntryKind::Regular) return ReadEntry{kind, {}};
    auto content = read_all(file);
    if (!content) return tl::unexpected(content.error());
    return ReadEntry{kind, std::move(*content)};
}

IoResult<fs::path> keep_aside(const fs::path& base, std::string_view content) {
    UniqueFd file;
    auto name = claim_free_name(base, [&file](const fs::path& candidate) {
        file.reset(open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        return file ? 0 : -1;
    });
    if (!name) return name;
    if (!write_all(file, content)) return last_system_error();
    return name;
}

IoResult<fs::path> move_aside(const fs::path& path, const fs::path& base) {
    // A hard link fails when the name is taken, which a rename would replace.
    auto name = claim_free_name(base, [&path](const fs::path& candidate) {
        return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), 0);
    });
    if (!name) return name;
    if (unlink(path.c_str()) != 0) return last_system_error();
    return name;
}

}  // namespace orbiquill::platform
