#include "platform/atomic_file.h"

#include <fcntl.h>

#include <cstdlib>

#include "platform/linux/unique_fd.h"
#include "util/files.h"

namespace orbiquill::platform {
namespace {

bool write_and_sync(const UniqueFd& file, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(file.get(), content.data(), content.size()));
        if (written < 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return fsync(file.get()) == 0;
}

}  // namespace

tl::expected<void, AtomicWriteError> write_file_atomically(const fs::path& target, std::string_view content) {
    using Step = AtomicWriteError::Step;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = directory / ".tmpXXXXXX";

    const UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    const auto abandon = [&](Step step) {
        const AtomicWriteError error{step, last_system_error().value()};
        if (file) unlink(temporary.c_str());
        return tl::unexpected(error);
    };
    if (!file || !write_and_sync(file, content)) return abandon(Step::Write);
    if (rename(temporary.c_str(), target.c_str()) != 0) return abandon(Step::Replace);

    // The file is in place by now; syncing the directory only makes the rename outlast a power cut.
    if (const UniqueFd parent(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); parent) fsync(parent.get());
    return {};
}

}  // namespace orbiquill::platform
