/*
 * Prepares the full content under a temporary name and renames it over the target, so that a
 * reader finds either the old file or the new one. Mode and data must be settled before the rename
 * makes them visible. A process killed in between leaves its temporary file behind, and the
 * clean-up function finds such files by the name pattern that both share.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/unique_fd.h"
#include "util/files.h"

namespace orbiquill::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::string_view kTemporaryTemplate = ".tmpXXXXXX";

// The names that mkostemp makes of the template.
bool is_temporary_name(std::string_view name) {
    // ".tmpA1b2C3" passes; ".tmpfile" is too short.
    if (name.size() != kTemporaryTemplate.size() || !name.starts_with(kTemporaryPrefix)) return false;
    name.remove_prefix(kTemporaryPrefix.size());
    return std::ranges::all_of(
        name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool write_and_sync(const UniqueFd& file, std::string_view content) {
    while (!content.empty()) {
        // write may take fewer bytes than it was given, so the loop goes on with the rest; the
        // macro repeats a call that a signal interrupted.
        const ssize_t written = TEMP_FAILURE_RETRY(write(file.get(), content.data(), content.size()));
        if (written < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return fsync(file.get()) == 0;
}

}  // namespace

tl::expected<void, AtomicWriteError> write_file_atomically(const fs::path& target, std::string_view content,
                                                           fs::perms permissions) {
    using Step = AtomicWriteError::Step;
    // The temporary file must lie in the target's own directory, because rename cannot cross file
    // systems.
    const fs::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = directory / kTemporaryTemplate;

    // mkostemp creates with O_EXCL, which refuses a link at the temporary name.
    const UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW));
    const auto abandon = [&](Step step) {
        // The error is read first, since unlink could overwrite errno.
        const AtomicWriteError error{step, last_system_error().value()};
        if (file) unlink(temporary.c_str());
        return tl::unexpected(error);
    };
    if (!file) return abandon(Step::Write);
    const auto mode = static_cast<mode_t>(permissions & fs::perms::mask);
    // mkostemp already creates the file with mode 0600, so only other modes need a call. fchmod,
    // unlike creation, ignores the umask.
    if (mode != (S_IRUSR | S_IWUSR) && fchmod(file.get(), mode) != 0) return abandon(Step::Write);
    if (!write_and_sync(file, content)) return abandon(Step::Write);
    if (rename(temporary.c_str(), target.c_str()) != 0) return abandon(Step::Replace);

    // The file is in place by now; syncing the directory only makes the rename outlast a power cut.
    if (const UniqueFd parent(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); parent) fsync(parent.get());
    return {};
}

std::vector<fs::path> remove_abandoned_temporary_files(const fs::path& directory,
                                                       std::chrono::system_clock::time_point cutoff) {
    std::vector<fs::path> removed;
    auto entries = list_directory(directory);
    if (!entries) return removed;
    const auto cutoff_seconds = std::chrono::system_clock::to_time_t(cutoff);
    for (const auto& entry : *entries) {
        struct stat status {};
        // lstat examines a link itself, so the test for a regular file below rejects it.
        if (!is_temporary_name(entry.filename().native()) || lstat(entry.c_str(), &status) != 0) continue;
        // Compared in whole seconds: with a cutoff of 100, a file modified at 99.9 goes and one
        // modified at 100.0 stays.
        if (!S_ISREG(status.st_mode) || status.st_mtim.tv_sec >= cutoff_seconds) continue;
        if (unlink(entry.c_str()) == 0) removed.push_back(entry);
    }
    return removed;
}

}  // namespace orbiquill::platform
