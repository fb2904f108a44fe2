// What other programs, other users or a crafted volume may leave at a file's name, for the readers that must neither
// wait on it nor read it without end. These throw when they fail.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orbiquill::test {

struct OddFile {
    std::string kind;
    std::function<void(const fs::path& at)> plant;

    // The kind as a file name or a test's name.
    std::string stem() const;

    friend std::ostream& operator<<(std::ostream& out, const OddFile& file) { return out << file.kind; }
};

// A FIFO, a character device (a link to /dev/null where this process may not make one), a socket, a link to
// /dev/zero, a directory and a dangling link.
std::vector<OddFile> odd_files();
std::string odd_file_name(const testing::TestParamInfo<OddFile>& info);

// How the system's refusals name what `odd` planted at `at`: "FIFO", "目录", "失效的符号链接" and so on.
std::string refusal_name(const OddFile& odd, const fs::path& at);

// The odd files and a link to a regular file outside the folder: what someone may plant at the name of a file of
// ours, which must be replaced, never written through or waited on.
std::vector<OddFile> planted_names();

// What a link leads to, as it was when this was made: afterwards it shows that nothing was written through the link.
// Of anything but a link, nothing.
class LinkTarget {
public:
    explicit LinkTarget(const fs::path& link);

    // Its type, its mode and, of a regular file, its content are as they were.
    void expect_unchanged() const;

private:
    std::optional<fs::path> target_;
    fs::file_status status_;
    std::optional<std::string> content_;
};

// A regular file of exactly `size` bytes: `content`, then `pad` up to the size.
void put_padded_file(const fs::path& path, std::string_view content, std::size_t size, char pad = ' ');

// Whether `call` returns within kPatience, run on a thread of its own. One that does not is taken to wait on one of
// `fifos`, which are then opened from both ends until it returns: a test that meets a wait fails instead of hanging.
[[nodiscard]] bool returns_without_waiting(const std::function<void()>& call, const std::vector<fs::path>& fifos);

// Makes a file or folder that this process cannot write (for root, which permissions do not bind: immutable); false
// where the file system cannot do that.
[[nodiscard]] bool forbid_writing(const fs::path& path);
void allow_writing(const fs::path& path);

}  // namespace orbiquill::test
