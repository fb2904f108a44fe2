// Files opened without following a link at their last component and without waiting on a FIFO: what package files
// are read from and written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

class NoFollowReader {
public:
    struct Kind {
        bool directory = false;
        bool regular = false;
        std::uint64_t size = 0;  // of a regular file; 0 otherwise
    };

    // Fails with ELOOP when the path is a link.
    [[nodiscard]] static tl::expected<NoFollowReader, std::error_code> open(const std::filesystem::path& path);

    // Of the opened descriptor.
    [[nodiscard]] tl::expected<Kind, std::error_code> kind() const;
    // At most `max_bytes`.
    [[nodiscard]] tl::expected<std::string, std::error_code> read(std::size_t max_bytes) const;

private:
    explicit NoFollowReader(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

}  // namespace orbiquill::platform
