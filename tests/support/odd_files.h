// What other programs, other users or a crafted volume may leave at a file's name, for the readers that must neither
// wait on it nor read it without end. These throw when they fail.
#pragma once

#include <cstddef>
#include <functional>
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

// A regular file of exactly `size` bytes: `content`, then `pad` up to the size.
void put_padded_file(const fs::path& path, std::string_view content, std::size_t size, char pad = ' ');

}  // namespace orbiquill::test
