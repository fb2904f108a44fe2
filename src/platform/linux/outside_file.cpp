#include "platform/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace orbiquill::platform {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file_refusal"; }
    std::string message(int value) const override {
        switch (static_cast<FileRefusal>(value)) {
            case FileRefusal::NotRegularFile: return "not a regular file";
            case FileRefusal::TooLarge: return "larger than the limit";
        }
        return "refused";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        if (static_cast<FileRefusal>(value) == FileRefusal::TooLarge) return std::errc::file_too_large;
        return {value, *this};
    }
};

tl::unexpected<std::error_code> last_error() {
    return tl::unexpected(std::error_code(errno, std::generic_category()));
}

tl::unexpected<std::error_code> refused(FileRefusal refusal) {
    return tl::unexpected(make_error_code(refusal));
}

// A directory is reported as such; anything else that is not a regular file is refused as one.
std::error_code kind_error(mode_t mode) {
    if (S_ISDIR(mode)) return std::make_error_code(std::errc::is_a_directory);
    if (S_ISLNK(mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISREG(mode)) return make_error_code(FileRefusal::NotRegularFile);
    return {};
}

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISFIFO(mode)) return EntryKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
    if (S_ISSOCK(mode)) return EntryKind::Socket;
    return EntryKind::Other;
}

bool is_absence(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
    constexpr std::array<std::string_view, 7> kNames{"不存在", "普通文件", "目录",    "FIFO",
                                                     "设备",   "套接字",   "特殊文件"};
    return kNames[static_cast<std::size_t>(kind)];
}

tl::expected<Entry, std::error_code> look_at(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (is_absence(errno)) return Entry{EntryKind::Missing};
        return last_error();
    }
    if (!S_ISLNK(status.st_mode)) return Entry{kind_of(status.st_mode)};
    if (::stat(path.c_str(), &status) != 0)
        return Entry{is_absence(errno) ? EntryKind::Missing : EntryKind::Other, true};
    return Entry{kind_of(status.st_mode), true};
}

std::string describe(const Entry& entry) {
    if (!entry.link) return std::string(entry_kind_name(entry.kind));
    switch (entry.kind) {
        case EntryKind::Missing: return "失效的符号链接";
        case EntryKind::Other: return "无法解析的符号链接";
        default: return fmt::format("指向{}的符号链接", entry_kind_name(entry.kind));
    }
}

const std::error_category& file_refusal_category() {
    static const FileRefusalCategory category;
    return category;
}

std::error_code make_error_code(FileRefusal refusal) {
    return {static_cast<int>(refusal), file_refusal_category()};
}

bool is_refusal(const std::error_code& error) {
    return error.category() == file_refusal_category() || error == std::errc::is_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

tl::expected<OutsideFile, std::error_code> OutsideFile::open(const std::filesystem::path& path, LastLink link) {
    // Looked at first, so that a device is never opened: opening one can have effects of its own.
    struct stat status {};
    const int looked = link == LastLink::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (looked != 0) return last_error();
    if (const auto error = kind_error(status.st_mode)) return tl::unexpected(error);

    // What lies at the name may have been replaced since: the descriptor is checked again.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link == LastLink::Refuse ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return last_error();
    if (::fstat(fd.get(), &status) != 0) return last_error();
    if (const auto error = kind_error(status.st_mode)) return tl::unexpected(error);
    return OutsideFile(std::move(fd), static_cast<std::uint64_t>(status.st_size));
}

tl::expected<std::string, std::error_code> OutsideFile::read(std::size_t max_bytes) {
    if (size_ > max_bytes) return refused(FileRefusal::TooLarge);
    // One byte more than the size shows the end; one more than the cap, a file that grew past it.
    const auto most = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size_, max_bytes)) + 1, '\0');
    std::size_t used = 0;
    while (used < most) {
        if (used == bytes.size()) bytes.resize(std::min(most, used + std::max(used, kChunkBytes)));
        const auto count = ::read(fd_.get(), bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_error();
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    if (used > max_bytes) return refused(FileRefusal::TooLarge);
    bytes.resize(used);
    if (bytes.capacity() - used > kChunkBytes) bytes.shrink_to_fit();
    return bytes;
}

tl::expected<std::string, std::error_code> OutsideFile::read_last(std::size_t max_bytes) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size_, max_bytes));
    const auto start = static_cast<off_t>(size_ - length);
    std::string bytes(length, '\0');
    std::size_t used = 0;
    while (used < length) {
        const auto count = ::pread(fd_.get(), bytes.data() + used, length - used, start + static_cast<off_t>(used));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_error();
        if (count == 0) break;  // shrunk since it was opened
        used += static_cast<std::size_t>(count);
    }
    bytes.resize(used);
    return bytes;
}

tl::expected<std::string, std::error_code> read_outside_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                             LastLink link) {
    return OutsideFile::open(path, link).and_then([max_bytes](OutsideFile file) { return file.read(max_bytes); });
}

}  // namespace orbiquill::platform
