// Reading a file that may be something else, and keeping damaged files under names that are never reused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/outside_file.h"
#include "util/files.h"

namespace orbiquill::platform {

struct ReadEntry {
    EntryKind kind;
    std::string content;     // of a regular file only
    bool too_large = false;  // a regular file of more than the cap, left unread
};

// Read through the careful reader (platform/outside_file.h): a FIFO or a device is never opened or read, and a file
// of more than `max_bytes` is not read either. A link is followed; a dangling one is Missing.
[[nodiscard]] IoResult<ReadEntry> read_if_regular(const fs::path& path, std::size_t max_bytes);

// Writes `content` to the first free name of `base`, `base`.1 … `base`.999 (an existing file is never
// opened), readable by the user only, and returns that name.
[[nodiscard]] IoResult<fs::path> keep_aside(const fs::path& base, std::string_view content);

// Moves the entry at `path` to the first free name as above, never replacing one, and returns that name.
[[nodiscard]] IoResult<fs::path> move_aside(const fs::path& path, const fs::path& base);

}  // namespace orbiquill::platform
