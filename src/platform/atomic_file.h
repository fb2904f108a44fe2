#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

namespace orbiquill::platform {

struct AtomicWriteError {
    enum class Step { Write, Replace };

    Step step;
    std::error_code code;
};

// Writes a new temporary file beside `target` (created exclusively, so never through a link; readable by the user
// only unless `permissions` say more), flushes it to the disk and renames it over `target`: a link or any other file at
// `target` is replaced, never written through. After a failure the target is unchanged and the temporary file is gone.
[[nodiscard]] tl::expected<void, AtomicWriteError> write_file_atomically(
    const std::filesystem::path& target, std::string_view content,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

// Removes what writes into `directory` left behind when their process was killed: regular files named like the
// temporary files above and last modified before `cutoff`. Links are never followed. Returns the names removed.
std::vector<std::filesystem::path> remove_abandoned_temporary_files(const std::filesystem::path& directory,
                                                                    std::chrono::system_clock::time_point cutoff);

}  // namespace orbiquill::platform
