// Whole-file operations that report failure as a value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

namespace orbiquill {

namespace fs = std::filesystem;

template <class T>
using IoResult = tl::expected<T, std::error_code>;

// A path as text for messages and results; bytes that are not UTF-8 are replaced.
std::string display(const fs::path& path);

// Follows links; false when the path cannot be examined.
bool is_file(const fs::path& path);

[[nodiscard]] IoResult<void> ensure_directory(const fs::path& path);

// With all its content; of a link to a directory, only the link. Fails on anything that is not a directory.
[[nodiscard]] IoResult<void> remove_directory_tree(const fs::path& path);

// The entries of a directory, in byte order of their names.
[[nodiscard]] IoResult<std::vector<fs::path>> list_directory(const fs::path& path);

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Fails with errc::file_too_large as soon as more than `max_bytes` have been read. Follows links and waits on a FIFO:
// for the kernel's files and files of our own making; a file that others could have put in place is read through
// platform/outside_file.h.
[[nodiscard]] IoResult<std::string> read_file(const fs::path& path, std::size_t max_bytes = kNoSizeLimit);
// As read_file; content that is not UTF-8 fails with errc::illegal_byte_sequence.
[[nodiscard]] IoResult<std::string> read_text_file(const fs::path& path, std::size_t max_bytes = kNoSizeLimit);

// Creates or empties the file, following a link. A file at a name that others could have planted is written through
// platform/atomic_file.h or platform/no_follow_file.h.
[[nodiscard]] IoResult<void> write_file(const fs::path& path, std::string_view content);

// The failure that errno holds.
tl::unexpected<std::error_code> last_system_error();

}  // namespace orbiquill
