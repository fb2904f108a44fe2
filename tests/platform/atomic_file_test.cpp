/*
 * Checks that an atomic write puts a regular file at the target name whatever lay there, short of
 * a directory, and sets the permissions asked for. The parameterized test plants something at the
 * name, writes, then compares the name, a neighbouring file and the folder's listing. The plain
 * tests cover permissions and a failed replacement.
 */
#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <functional>

#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

struct PlantedCase {
    std::string name;
    // Runs after `elsewhere` has been given its content, so a link planted here can point at a
    // real file.
    std::function<void(const fs::path& target, const fs::path& elsewhere)> plant;
};

class AtomicFileTest : public testing::TestWithParam<PlantedCase> {
protected:
    TempDir dir;
    const fs::path target = dir.path() / "marker";
    const fs::path elsewhere = dir.path() / "elsewhere";
};

// Whatever lies at the name is replaced by a regular file of ours, and nothing is written through it.
TEST_P(AtomicFileTest, ReplacesWhatLiesAtTheNameAndNeverWritesThroughIt) {
    put_file(elsewhere, "theirs");
    GetParam().plant(target, elsewhere);

    ASSERT_TRUE(platform::write_file_atomically(target, "ours"));

    // symlink_status does not follow links, so a link left in place would show up as a link and
    // not as the regular file behind it.
    EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
    EXPECT_EQ(file_content(target), "ours");
    EXPECT_EQ(file_content(elsewhere), "theirs");
    // The exact listing also catches a temporary file left beside the target.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "marker"}));
}

// The dangling link leads below `elsewhere`, which is a regular file, so its destination cannot
// exist. Opening the fifo for writing would block for want of a reader.
INSTANTIATE_TEST_SUITE_P(
    Planted, AtomicFileTest,
    testing::Values(
        PlantedCase{"Nothing", [](const fs::path&, const fs::path&) {}},
        PlantedCase{"RegularFile", [](const fs::path& at, const fs::path&) { put_file(at, "old"); }},
        PlantedCase{"LinkToAFile", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); }},
        PlantedCase{"DanglingLink",
                    [](const fs::path& at, const fs::path& to) { fs::create_symlink(to / "gone", at); }},
        PlantedCase{"Fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }}),
    [](const auto& info) { return info.param.name; });

TEST(AtomicFile, GivesTheFileThePermissionsAskedFor) {
    const TempDir dir;
    ASSERT_TRUE(platform::write_file_atomically(dir.path() / "private", "x"));
    ASSERT_TRUE(platform::write_file_atomically(dir.path() / "shared", "x", fs::perms(0644)));

    EXPECT_EQ(fs::status(dir.path() / "private").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(dir.path() / "shared").permissions(), fs::perms(0644));
}

TEST(AtomicFile, FailsOverADirectoryAndLeavesNoTemporaryFile) {
    const TempDir dir;
    fs::create_directory(dir.path() / "taken");

    const auto written = platform::write_file_atomically(dir.path() / "taken", "x");

    // A regular file cannot be renamed over a directory, so the failure belongs to the Replace
    // step, and the listing must show the directory alone.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().step, platform::AtomicWriteError::Step::Replace);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace orbiquill::test
