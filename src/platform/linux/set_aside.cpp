#include "platform/set_aside.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {
namespace {

constexpr int kMaxCopies = 1000;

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

IoResult<ReadEntry> read_if_regular(const fs::path& path, std::size_t max_bytes) {
    auto file = OutsideFile::open(path);
    if (!file && (file.error() == std::errc::no_such_file_or_directory || file.error() == std::errc::not_a_directory)) {
        return ReadEntry{EntryKind::Missing, {}};
    }
    // A link that loops is no entry of any kind: it fails as unreadable.
    if (!file && (file.error() == FileRefusal::NotRegularFile || file.error() == std::errc::is_a_directory)) {
        // What lies there now; a regular file that took its place meanwhile is still not what was refused.
        const auto entry = look_at(path);
        if (!entry) return tl::unexpected(entry.error());
        return ReadEntry{entry->kind == EntryKind::Regular ? EntryKind::Other : entry->kind, {}};
    }
    if (!file) return tl::unexpected(file.error());
    auto content = file->read(max_bytes);
    if (!content && content.error() == FileRefusal::TooLarge) return ReadEntry{EntryKind::Regular, {}, true};
    if (!content) return tl::unexpected(content.error());
    return ReadEntry{EntryKind::Regular, std::move(*content)};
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
