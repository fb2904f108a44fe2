/*
 * Checks unpacking of archives that are built in memory, written to a workspace and unpacked into
 * its target folder. The archive lies beside the target, so an entry that escapes by one level
 * shows up next to it. Failures are told apart by their kind, and refused archives are also
 * checked for what they left on disk.
 */
#include "util/tar.h"

#include "support/printers.h"
#include "support/tar_builder.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using Kind = UnpackError::Kind;

auto FailsAs(Kind kind) {
    return FailsWith(testing::Field(&UnpackError::kind, kind));
}

// The mask keeps the execute bits (0111) and the set-user, set-group and sticky bits (07000). A
// member stored as 06755 must come out as 0111, so its two special bits have to be dropped.
int special_bits(const fs::path& path) {
    return static_cast<int>(fs::status(path).permissions()) & 07111;
}

struct Workspace {
    Workspace() { fs::create_directory(target); }

    auto unpack(const std::string& bytes, const std::optional<fs::path>& member = {}, std::stop_token stop = {}) const {
        put_file(archive, bytes);
        return unpack_tar(archive, target, stop, member);
    }

    // Declared first because the two paths below are built from it.
    TempDir directory;
    fs::path archive = directory.path() / "archive";
    fs::path target = directory.path() / "target";
};

TEST(Tar, UnpacksFilesFoldersAndLinksAndCanDoSoAgain) {
    const Workspace work;
    const auto bytes = make_tar({TarEntry::directory("./"),
                                 TarEntry::directory("sdk/empty/"),
                                 {TarEntry::Type::File, "./sdk/bin/tool", "program", 06755},
                                 TarEntry::file("sdk/说明.txt", "text"),
                                 TarEntry::file("sdk/../top", "inside"),
                                 TarEntry::symlink("sdk/lib/link", "../bin/tool"),
                                 TarEntry::hard_link("sdk/bin/alias", "sdk/bin/tool")});
    ASSERT_THAT(work.unpack(bytes), Succeeds());
    // The second run meets the files and links of the first and has to replace them without an
    // error.
    ASSERT_THAT(work.unpack(bytes), Succeeds());

    const auto sdk = work.target / "sdk";
    EXPECT_THAT(names_in(sdk), ElementsAre("bin", "empty", "lib", "说明.txt"));
    EXPECT_EQ(special_bits(sdk / "bin/tool"), 0111);
    EXPECT_EQ(special_bits(sdk / "说明.txt"), 0);
    // "sdk/../top" climbs but stays within the target, so it is accepted and lands at the top.
    EXPECT_EQ(file_content(work.target / "top"), "inside");
    EXPECT_EQ(fs::read_symlink(sdk / "lib/link"), "../bin/tool");
    EXPECT_EQ(file_content(sdk / "bin/alias"), "program");
}

TEST(Tar, UnpacksASingleMember) {
    const Workspace work;
    const auto bytes =
        make_tar({TarEntry::file("info/about", ""), TarEntry::file("./bin/tool", "x")}, Compression::Bzip2);

    // The member is asked for without the "./" that its stored name has, and must still match.
    ASSERT_THAT(work.unpack(bytes, "bin/tool"), Succeeds());
    EXPECT_THAT(names_in(work.target), ElementsAre("bin"));
    EXPECT_EQ(file_content(work.target / "bin/tool"), "x");
}

TEST(Tar, RefusesEntriesThatReachOutside) {
    // The last three cases need the links on disk to be followed. "here" is the target itself, so
    // "here/out" really creates "out" beside it, pointing to the parent folder. Likewise "a/up"
    // leads back to the target, and one more ".." leaves it. The hard link would place the text of
    // "a/up", which is "..", one level higher.
    const std::vector<TarEntry> cases[] = {
        {TarEntry::file("../evil", "")},
        {TarEntry::file("a/../../evil", "")},
        {TarEntry::file("/dev/null/evil", "")},
        {TarEntry::file("a/..", "")},
        {TarEntry::symlink("link", "/etc")},
        {TarEntry::symlink("a/link", "../../evil")},
        {TarEntry::hard_link("link", "../archive")},
        {{TarEntry::Type::Fifo, "pipe"}},
        // Each link below stays inside when judged by its text alone.
        {TarEntry::symlink("here", "."), TarEntry::symlink("here/out", "..")},
        {TarEntry::symlink("a/up", ".."), TarEntry::symlink("out", "a/up/..")},
        {TarEntry::symlink("a/up", ".."), TarEntry::hard_link("out", "a/up")},
    };
    for (auto entries : cases) {
        // Noted before "after" is appended, while the last entry is still the offending one.
        SCOPED_TRACE(entries.back().name + " " + entries.back().data);
        const Workspace work;
        // The good entries around the bad one show that unpacking stops there: the first stays on
        // disk and the last is never written.
        entries.insert(entries.begin(), TarEntry::file("before", ""));
        entries.push_back(TarEntry::file("after", ""));

        EXPECT_THAT(work.unpack(make_tar(entries)), FailsAs(Kind::UnsafeEntry));
        EXPECT_THAT(names_in(work.directory.path()), ElementsAre("archive", "target"));
        EXPECT_TRUE(is_file(work.target / "before"));
        EXPECT_FALSE(is_file(work.target / "after"));
    }
}

TEST(Tar, ReplacesAnExistingLinkInsteadOfWritingThroughIt) {
    const Workspace work;
    put_file(work.directory.path() / "precious", "kept");
    // The link resolves to the file beside the target, so writing through it would overwrite
    // "precious".
    fs::create_symlink("../precious", work.target / "file");

    ASSERT_THAT(work.unpack(make_tar({TarEntry::file("file", "new")})), Succeeds());
    EXPECT_EQ(file_content(work.directory.path() / "precious"), "kept");
}

TEST(Tar, TellsItsFailuresApart) {
    const Workspace work;
    // Left uncompressed so that the cut below is certain to hurt: 3000 bytes cannot hold 5000
    // bytes of content.
    const auto bytes = make_tar({TarEntry::file("folder/file", std::string(5000, 'x'))}, Compression::None);
    std::stop_source stopped;
    stopped.request_stop();

    EXPECT_THAT(work.unpack("<html>Sign in to this network</html>"), FailsAs(Kind::Open));
    EXPECT_THAT(work.unpack(bytes, {}, stopped.get_token()), FailsAs(Kind::Stopped));
    EXPECT_THAT(work.unpack(bytes.substr(0, 3000)), FailsAs(Kind::Read));
    // An earlier attempt may have left this folder, and the plain file has to take its place to
    // block the member's parent.
    fs::remove_all(work.target / "folder");
    put_file(work.target / "folder", "a file is in the way");
    EXPECT_THAT(work.unpack(bytes), FailsAs(Kind::Write));
}

}  // namespace
}  // namespace orbiquill::test
