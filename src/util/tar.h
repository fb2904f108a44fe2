// Unpacks tar archives, plain or compressed with gzip or bzip2.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "util/files.h"

namespace orbiquill {

inline constexpr std::chrono::minutes kUnpackLimit{10};

struct UnpackError {
    enum class Kind {
        Open,         // not an archive
        Read,         // damaged further on
        UnsafeEntry,  // `reason` is its name
        Write,
        Stopped,
        TimedOut,
    };

    Kind kind;
    std::string reason;
};

// Unpacks every entry, or only `member`, into the existing directory `target`, replacing files that are there. Of an
// entry's attributes only the execute bits are kept. Unpacking ends at the first entry that is not a file, a directory
// or a link, that would land outside `target` or behind a link, or that links outside; earlier entries stay.
[[nodiscard]] tl::expected<void, UnpackError> unpack_tar(const fs::path& archive, const fs::path& target,
                                                         std::stop_token stop,
                                                         const std::optional<fs::path>& member = std::nullopt);

}  // namespace orbiquill
