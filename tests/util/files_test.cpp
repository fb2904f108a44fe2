/*
 * Checks that file reads and writes report the system's own cause of failure, including size
 * limits and invalid text.
 */
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

TEST(Files, ReadingFailsWithTheCause) {
    const TempDir dir;
    const auto file = dir.path() / "file";
    EXPECT_THAT(read_file(file), FailsWith(std::errc::no_such_file_or_directory));
    EXPECT_THAT(read_file(dir.path()), FailsWith(std::errc::is_a_directory));
    // /dev/zero has no end, so only the limit can stop this read.
    EXPECT_THAT(read_file("/dev/zero", 1'000'000), FailsWith(std::errc::file_too_large));

    put_file(file, "ab\xFF");
    // The limit is inclusive: three bytes pass with 3 and fail with 2.
    EXPECT_THAT(read_file(file, 3), SucceedsWith("ab\xFF"));
    EXPECT_THAT(read_file(file, 2), FailsWith(std::errc::file_too_large));
    // The byte 0xFF occurs in no valid UTF-8 text.
    EXPECT_THAT(read_text_file(file), FailsWith(std::errc::illegal_byte_sequence));
}

TEST(Files, AFullDiskIsNotReportedAsSuccess) {
    EXPECT_THAT(write_file("/dev/full", "x"), FailsWith(std::errc::no_space_on_device));
}

}  // namespace
}  // namespace orbiquill::test
