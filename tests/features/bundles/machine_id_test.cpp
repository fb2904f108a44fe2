/*
 * Checks how the first usable line of an id file becomes a prefixed SHA-256 digest, first with an
 * explicit list of candidate files, then with a path taken from an environment variable. Both
 * cases write their files into a temporary folder and compare against digests kept as constants,
 * so the test doesn't repeat the hashing it checks.
 */
#include "features/bundles/machine_id.h"

#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::changing {
namespace {

using namespace test;
using namespace testing;

// SHA-256 of "orbiquill:" and the id, worked out beforehand.
const std::map<std::string, std::string> kExpected{
    {"0123ABCdef", "m_49ad801aabbff28ccdef8e9fb2287fb241fd9a6ba26ff27f9931e482e7a323d4"},
    {"0123abcdef", "m_d0f615343f8f2f5423e27f3e2fdfb54c8449d2c08bd8761f0e9f41309683fbe3"},
    {"abc", "m_390f195e02c2ffe1d9efa74cba6691caf685b3caabcd7c2344a2e1dfcac6988b"},
};

// at() throws for an id missing from the table, so a new sample id needs its digest added first.
std::string expected_id(const std::string& system_id) {
    return kExpected.at(system_id);
}

TEST(MachineId, HashesTheFirstLineOfTheFirstFileThatHasOne) {
    const TempDir dir;
    const auto in = [&dir](const char* name) { return dir.path() / name; };
    put_file(in("blank"),
             "  \n"
             "ignored\n");
    // The spaces and the carriage return are trimmed before hashing, which leaves 0123ABCdef.
    put_file(in("id"), " 0123ABCdef \r\nsecond\n");
    put_file(in("other"), "ffff\n");

    const std::vector<fs::path> files{in("missing"), in("blank"), in("id"), in("other")};
    const auto id = read_machine_id(files);
    EXPECT_THAT(id, SucceedsWith(expected_id("0123ABCdef")));
    EXPECT_THAT(*id, MatchesRegex("m_[0-9a-f]{64}"));
    // Letter case is part of the id: the lower-case spelling has another digest.
    EXPECT_NE(*id, expected_id("0123abcdef"));
    EXPECT_THAT(read_machine_id(files), SucceedsWith(*id));

    const std::vector<fs::path> none{in("missing"), in("blank")};
    EXPECT_THAT(read_machine_id(none), FailsWith(AppError::config("machine-id not found")));
    // A directory exists but can't be read as text, so it ends the search with an error, whereas a
    // missing file is passed over.
    const std::vector<fs::path> unreadable{dir.path(), in("blank")};
    EXPECT_THAT(
        read_machine_id(unreadable),
        FailsWith(IsError(AppError::Kind::Config, StartsWith("machine-id read failed: " + dir.path().string()))));
}

TEST(MachineId, ReadsTheFileThatTestBuildsName) {
    const TempDir dir;
    put_file(dir.path() / "machine-id", "abc\n");
    const ScopedEnv variable("ORBIQUILL_MACHINE_ID_FILE", (dir.path() / "machine-id").string());
    EXPECT_THAT(compute_machine_id(), SucceedsWith(expected_id("abc")));
}

}  // namespace
}  // namespace orbiquill::changing
