// Files opened without following a link at their last component and without waiting on a FIFO: what packages,
// exports and the log file are written through. platform/outside_file.h reads them; platform/atomic_file.h writes a
// file beside the name and renames it over.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "platform/linux/unique_fd.h"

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

// For a file written at a path the user chose, which is only ever created or emptied: none when nothing lies there
// or a regular file (not a link), else why it is refused, saying what lies there. Looks, never opens.
std::optional<std::string> refusal_to_write_at(const std::filesystem::path& path);

// Opens a file of ours for appending, readable and writable by the user alone, creating it when missing. Anything
// else at the name (a link, a FIFO, a socket, a device) is removed and a new file made in its place: it is never
// written through, opened or waited on. A directory there is refused with EISDIR.
[[nodiscard]] tl::expected<UniqueFd, std::error_code> open_own_file_for_appending(const std::filesystem::path& path);

}  // namespace orbiquill::platform
