// Reading files that other programs, other users or a removable volume may have put in place: conda records, package
// metadata, documents that the user picks. A FIFO, a device or a socket is refused without being opened or waited on,
// and never more than a cap is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <type_traits>

#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {

// Why a file was refused, besides the system's own errors: no such file, permission denied, is a directory, and
// ELOOP for a link that was not to be followed.
enum class FileRefusal {
    NotRegularFile = 1,  // a FIFO, a device or a socket
    TooLarge,            // larger than the cap, by its size or by what it gave
};
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal refusal);

// Whether the failure is a refusal of what lies at the name (not a regular file, a directory, a link that was not to
// be followed, over the cap) rather than a failure to find or read it.
bool is_refusal(const std::error_code& error);

enum class LastLink { Follow, Refuse };

enum class EntryKind { Missing, Regular, Directory, Fifo, Device, Socket, Other };

// "FIFO", "目录" and so on, for messages.
std::string_view entry_kind_name(EntryKind kind);

// What lies at a name, looked at without opening anything.
struct Entry {
    EntryKind kind;     // with `link`, of what the link leads to: Missing when it leads nowhere
    bool link = false;  // the name itself is a symbolic link
};

// Fails only when the name cannot be examined (no permission to its folder); no such name is Missing.
[[nodiscard]] tl::expected<Entry, std::error_code> look_at(const std::filesystem::path& path);

// What lies there, for a message: "FIFO", "目录", "指向设备的符号链接", "失效的符号链接" and so on. The one wording of
// every refusal of what lies at a name.
std::string describe(const Entry& entry);

class OutsideFile {
public:
    // Fails unless the path is a regular file; with Refuse, a link at the last component fails with ELOOP.
    [[nodiscard]] static tl::expected<OutsideFile, std::error_code> open(const std::filesystem::path& path,
                                                                         LastLink link = LastLink::Follow);

    // As it was when opened.
    std::uint64_t size() const { return size_; }

    // The whole content; fails with TooLarge as soon as it holds more than `max_bytes`.
    [[nodiscard]] tl::expected<std::string, std::error_code> read(std::size_t max_bytes);

    // At most the last `max_bytes` of the content it had when opened; what it gained since is not read.
    [[nodiscard]] tl::expected<std::string, std::error_code> read_last(std::size_t max_bytes);

private:
    OutsideFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

// Opens and reads; a file whose size is over the cap is refused before anything is read.
[[nodiscard]] tl::expected<std::string, std::error_code> read_outside_file(const std::filesystem::path& path,
                                                                           std::size_t max_bytes,
                                                                           LastLink link = LastLink::Follow);

}  // namespace orbiquill::platform

template <>
struct std::is_error_code_enum<orbiquill::platform::FileRefusal> : std::true_type {};
