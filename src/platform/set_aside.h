// Reading a file that may be something else, and keeping damaged files under names that are never reused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/files.h"

namespace orbiquill::platform {

enum class EntryKind { Missing, Regular, Directory, Fifo, Device, Socket, Other };

// "FIFO", "目录" and so on, for messages.
std::string_view entry_kind_name(EntryKind kind);

struct ReadEntry {
    EntryKind kind;
    std::string content;  // of a regular file only
};

// Opened without blocking and checked once open, so a FIFO or a device is never read and a swapped-in entry is
// examined as what was opened. A link is followed; a dangling one is Missing.
[[nodiscard]] IoResult<ReadEntry> read_if_regular(const fs::path& path);

// Writes `content` to the first free name of `base`, `base`.1 … `base`.999 (an existing file is never
// opened), readable by the user only, and returns that name.
[[nodiscard]] IoResult<fs::path> keep_aside(const fs::path& base, std::string_view content);

// Moves the entry at `path` to the first free name as above, never replacing one, and returns that name.
[[nodiscard]] IoResult<fs::path> move_aside(const fs::path& path, const fs::path& base);

}  // namespace orbiquill::platform
