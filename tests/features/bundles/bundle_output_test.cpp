/*
 * Runs write_bundle_output in a temporary home and checks the returned path, what lies on disk and
 * the calls kept by the fake opener. A chosen path gets the wanted extension; without one,
 * Downloads is used if the flag allows it. The text goes to a sibling ending in .partial before it
 * takes the final name, so the tests plant links, a directory and a fifo at these names to see
 * which step fails.
 */
#include "features/bundles/bundle_output.h"

#include <sys/stat.h>

#include "support/fake_desktop.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::changing {
namespace {

using namespace test;
using namespace testing;

class BundleOutput : public Test {
protected:
    Result<std::string> write(const std::optional<std::string>& output, bool downloads = true,
                              std::string_view extension = "oqn", const std::string& name = "pkg.oqn") {
        return write_bundle_output("content\n", name, output, downloads, extension, opener);
    }

    TempHome home;
    FakeOpener opener;
    // Initialised from home, so it must stay declared after it.
    const fs::path out = home.path() / "out";
};

TEST_F(BundleOutput, SetsTheExtensionOfAChosenPathAndReplacesWhatIsThere) {
    put_file(out / "a.oqn", "old");
    // Spaces around the path are dropped, .json gives way to .oqn, .OQN already counts as the
    // extension and keeps its case, and a bare name gains one.
    const std::map<std::string, fs::path> cases{
        {" " + (out / "a.json").string() + " ", out / "a.oqn"},
        {(out / "deep/B.OQN").string(), out / "deep/B.OQN"},
        {(out / "plain").string(), out / "plain.oqn"},
    };
    for (const auto& [given, written] : cases) {
        EXPECT_THAT(write(given, false), SucceedsWith(written.string()));
        EXPECT_EQ(file_content(written), "content\n");
        EXPECT_FALSE(fs::exists(written.parent_path() / (written.stem().string() + ".oqn.partial")));
    }
    // The calls come in the map's key order: the padded key begins with a space, which sorts
    // before a slash, and deep sorts before plain.
    EXPECT_THAT(opener.calls,
                ElementsAre("reveal " + (out / "a.oqn").string(), "reveal " + (out / "deep/B.OQN").string(),
                            "reveal " + (out / "plain.oqn").string()));
}

TEST_F(BundleOutput, NumbersTheNameInDownloadsAndIgnoresAFailedReveal) {
    opener.failure = "no file manager";
    const auto downloads = home.path() / "Downloads";
    EXPECT_THAT(write(std::nullopt, true, "oqs", "orbiquill_lab_sync.oqs"),
                SucceedsWith((downloads / "orbiquill_lab_sync.oqs").string()));
    // A blank path counts as none, and the first call's file still holds the plain name, so this
    // one becomes -2.
    EXPECT_THAT(write("  ", true, "oqs", "orbiquill_lab_sync.oqs"),
                SucceedsWith((downloads / "orbiquill_lab_sync-2.oqs").string()));
    EXPECT_THAT(write(std::nullopt, false), FailsWith(AppError::other("未指定 outputPath，且未启用 saveToDownloads")));
}

TEST_F(BundleOutput, ReplacesALinkInsteadOfWritingThroughIt) {
    put_file(out / "victim", "keep");
    fs::create_symlink(out / "victim", out / "a.oqn");
    // At the destination a link is replaced, but at the partial name it makes creation fail;
    // following it would overwrite victim.
    fs::create_symlink(out / "victim", out / "b.oqn.partial");
    EXPECT_THAT(write((out / "a.oqn").string()), Succeeds());
    EXPECT_FALSE(fs::is_symlink(out / "a.oqn"));
    EXPECT_EQ(file_content(out / "a.oqn"), "content\n");

    EXPECT_THAT(
        write((out / "b.oqn").string()),
        FailsWith(IsError(AppError::Kind::Io, StartsWith("创建临时导出包失败 " + (out / "b.oqn.partial").string()))));
    EXPECT_EQ(file_content(out / "victim"), "keep");
    EXPECT_FALSE(fs::exists(out / "b.oqn"));
}

TEST_F(BundleOutput, LeavesADirectoryAtTheDestinationIntact) {
    put_file(out / "d.oqn/inside", "x");
    EXPECT_THAT(
        write((out / "d.oqn").string()),
        FailsWith(IsError(AppError::Kind::Io, StartsWith("无法覆盖已有导出包 " + (out / "d.oqn").string() + ": "))));
    EXPECT_EQ(file_content(out / "d.oqn/inside"), "x");
    // When the last step fails, the partial file stays behind.
    EXPECT_TRUE(fs::exists(out / "d.oqn.partial"));

    put_file(out / "file", "");
    EXPECT_THAT(write((out / "file/sub/x.oqn").string()),
                FailsWith(IsError(AppError::Kind::Io, StartsWith("无法创建导出目录 " + (out / "file/sub").string()))));
}

// Opening a fifo for writing normally blocks until a reader appears, so a plain open would hang
// here instead of failing.
TEST_F(BundleOutput, NeverWaitsOnAFifoWhereThePartialFileGoes) {
    fs::create_directories(out);
    ASSERT_EQ(::mkfifo((out / "f.oqn.partial").c_str(), 0600), 0);
    EXPECT_THAT(write((out / "f.oqn").string()),
                FailsWith(IsError(AppError::Kind::Io, StartsWith("创建临时导出包失败 "))));
}

}  // namespace
}  // namespace orbiquill::changing
