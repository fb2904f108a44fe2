/*
 * Checks bounded reading of files: odd kinds are refused with a specific reason, sizes are held to
 * a cap, and a final link is followed or refused as asked. The parameterized test plants each kind
 * and reads it under both link rules. The other tests walk the cap's boundary and read a kernel
 * file whose reported size says nothing about its content.
 */
#include "platform/outside_file.h"

#include "support/odd_files.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using platform::FileRefusal;
using platform::LastLink;
using platform::read_outside_file;

// Gives the error expected when links are followed, which makes a dangling link a missing file. A
// kind not named here falls to NotRegularFile, so one that fails differently needs its own line.
std::error_code when_followed(const std::string& kind) {
    if (kind == "directory") return std::make_error_code(std::errc::is_a_directory);
    if (kind == "dangling link") return std::make_error_code(std::errc::no_such_file_or_directory);
    return FileRefusal::NotRegularFile;
}

class OddFileTest : public testing::TestWithParam<OddFile> {
protected:
    TempDir dir;
    const fs::path at = dir.path() / "file";
};

// Nothing is waited on and nothing is read: each is refused with its own reason, before a byte comes in.
TEST_P(OddFileTest, IsRefusedWithItsReasonWithoutBeingRead) {
    GetParam().plant(at);
    const auto followed = when_followed(GetParam().kind);
    EXPECT_THAT(read_outside_file(at, 1 << 20), FailsWith(followed));
    // Followed, a dangling link is merely a missing file and does not count as a refusal; with
    // LastLink::Refuse the same link does.
    EXPECT_EQ(platform::is_refusal(followed), GetParam().kind != "dangling link");

    // symlink_status looks at the link itself, so every kind of link, dangling or not, takes the
    // link error here.
    const bool link = fs::is_symlink(fs::symlink_status(at));
    const auto refused = link ? std::make_error_code(std::errc::too_many_symbolic_link_levels) : followed;
    EXPECT_THAT(read_outside_file(at, 1 << 20, LastLink::Refuse), FailsWith(refused));
    EXPECT_TRUE(platform::is_refusal(refused));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFileTest, testing::ValuesIn(odd_files()), odd_file_name);

TEST(OutsideFile, ReadsUpToTheCapExactly) {
    const TempDir dir;
    const auto file = dir.path() / "file";
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and 1001 do not. The 300'000 case must
    // stay last, since the checks after the loop use the file it leaves.
    for (const auto& [size, cap, fits] : std::vector<std::tuple<std::size_t, std::size_t, bool>>{
             {0, 0, true}, {999, 1000, true}, {1000, 1000, true}, {1001, 1000, false}, {300'000, 300'000, true}}) {
        // The file is made with at least the four characters of "head"; the zero-size case is then
        // cut down.
        put_padded_file(file, "head", std::max<std::size_t>(size, 4));
        if (size < 4) fs::resize_file(file, size);
        const auto read = read_outside_file(file, cap);
        if (fits) {
            ASSERT_THAT(read, Succeeds()) << size;
            EXPECT_EQ(read->size(), size);
        } else {
            EXPECT_THAT(read, FailsWith(FileRefusal::TooLarge)) << size;
            // The refusal also matches the standard file_too_large condition, so a caller can test
            // for either.
            EXPECT_THAT(read, FailsWith(std::errc::file_too_large)) << size;
        }
    }

    fs::create_symlink(file, dir.path() / "link");
    EXPECT_THAT(read_outside_file(dir.path() / "link", 1 << 20), SucceedsWith(testing::SizeIs(300'000)));
    auto opened = platform::OutsideFile::open(file);
    ASSERT_THAT(opened, Succeeds());
    EXPECT_EQ(opened->size(), 300'000u);
}

// A file that says it is empty but gives more, as the kernel's files do, is still held to the cap.
TEST(OutsideFile, HoldsAFileThatGivesMoreThanItsSizeToTheCap) {
    EXPECT_THAT(read_outside_file("/proc/self/status", 1 << 20), SucceedsWith(testing::HasSubstr("VmRSS")));
    // The size reported at opening is no help here, so the cap has to be applied to the bytes as
    // they arrive.
    EXPECT_THAT(read_outside_file("/proc/self/status", 10), FailsWith(FileRefusal::TooLarge));
    EXPECT_EQ(make_error_code(FileRefusal::NotRegularFile).message(), "not a regular file");
}

}  // namespace
}  // namespace orbiquill::test
