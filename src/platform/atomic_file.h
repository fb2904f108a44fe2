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

// Writes a temporary file beside `target` (readable by the user only), flushes it to the disk and renames it over
// `target`. After a failure the target is unchanged and the temporary file is gone.
[[nodiscard]] tl::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view content);

// Removes what writes into `directory` left behind when their process was killed: regular files named like the
// temporary files above and last modified before `cutoff`. Links are never followed. Returns the names removed.
std::vector<std::filesystem::path> remove_abandoned_temporary_files(const std::filesystem::path& directory,
                                                                    std::chrono::system_clock::time_point cutoff);

}  // namespace orbiquill::platform
