// A folder's entries with what a listing can tell cheaply: kind and modification time, links not followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/files.h"

namespace orbiquill::platform {

struct DirEntry {
    std::string name;
    fs::file_type type = fs::file_type::unknown;  // of the entry itself; a link is a symlink
    std::int64_t mtime_ms = -1;                   // milliseconds since the Unix epoch; -1 before it or unknown
};

// In the platform's listing order. Empty when the folder cannot be listed; `complete` is false when an entry could
// not be examined (the entry is then left out).
struct DirListing {
    bool opened = false;
    bool complete = true;
    std::vector<DirEntry> entries;
};

DirListing list_dir_entries(const fs::path& folder);

}  // namespace orbiquill::platform
