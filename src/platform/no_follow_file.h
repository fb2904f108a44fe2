// Files opened without following a link at their last component and without waiting on a FIFO: what package files
// are written through. platform/outside_file.h reads them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace orbiquill::platform {

struct FileStepError {
    enum class Step { Create, Write, Sync, Replace, Move };

    Step step;
    std::error_code code;
};

// Creates or empties `path` (a regular file only), writes `content` whole and flushes it to the disk.
[[nodiscard]] tl::expected<void, FileStepError> write_file_no_follow(const std::filesystem::path& path,
                                                                     std::string_view content);

// Renames `from` over `to` and flushes the folder. A directory at `to` is refused (Replace) and stays; after a failed
// rename (Move) `from` is removed.
[[nodiscard]] tl::expected<void, FileStepError> move_file_over(const std::filesystem::path& from,
                                                               const std::filesystem::path& to);

}  // namespace orbiquill::platform
