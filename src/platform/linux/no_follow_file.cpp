#include "platform/no_follow_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>

#include "platform/outside_file.h"

namespace orbiquill::platform {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

tl::unexpected<FileStepError> step_failed(FileStepError::Step step, std::error_code code = last_error()) {
    return tl::unexpected(FileStepError{step, code});
}

}  // namespace

tl::expected<void, FileStepError> write_file_no_follow(const std::filesystem::path& path, std::string_view content) {
    using enum FileStepError::Step;
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return step_failed(Create);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return step_failed(Create);
    if (!S_ISREG(status.st_mode)) return step_failed(Create, std::make_error_code(std::errc::invalid_argument));
    for (std::size_t written = 0; written < content.size();) {
        const auto count = ::write(fd.get(), content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return step_failed(Write);
        if (count == 0) return step_failed(Write, std::make_error_code(std::errc::io_error));
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd.get()) != 0) return step_failed(Sync);
    return {};
}

tl::expected<void, FileStepError> move_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return step_failed(FileStepError::Step::Replace, std::make_error_code(std::errc::is_a_directory));
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const auto code = last_error();
        ::unlink(from.c_str());
        return step_failed(FileStepError::Step::Move, code);
    }
    const auto folder = to.parent_path();
    if (const UniqueFd directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        directory) {
        ::fsync(directory.get());
    }
    return {};
}

std::optional<std::string> refusal_to_write_at(const std::filesystem::path& path) {
    const auto entry = look_at(path);
    // A name that cannot be examined fails when it is written, with its own reason.
    if (!entry || (!entry->link && (entry->kind == EntryKind::Missing || entry->kind == EntryKind::Regular))) {
        return std::nullopt;
    }
    return fmt::format("该位置是{}，只能新建或覆盖普通文件", describe(*entry));
}

tl::expected<UniqueFd, std::error_code> open_own_file_for_appending(const std::filesystem::path& path) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    constexpr int kAttempts = 2;  // the second for an entry put in place between the removal and the open
    std::error_code failure = std::make_error_code(std::errc::invalid_argument);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return tl::unexpected(last_error());
        }
        UniqueFd fd(::open(path.c_str(), kFlags, S_IRUSR | S_IWUSR));
        if (!fd) {
            failure = last_error();
            if (errno == ELOOP || errno == ENXIO) continue;
            return tl::unexpected(failure);
        }
        if (::fstat(fd.get(), &status) != 0) return tl::unexpected(last_error());
        if (!S_ISREG(status.st_mode)) continue;
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return tl::unexpected(last_error());
        return fd;
    }
    return tl::unexpected(failure);
}

}  // namespace orbiquill::platform
