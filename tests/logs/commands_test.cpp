#include "support/app_fixture.h"
#include "support/child.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;

class LogCommands : public AppTest {
protected:
    FakeClock clock;
    const std::string archive = home.path() / "Downloads/Orbiquill-logs-1738310709.zip";
};

TEST_F(LogCommands, AnEmptyDirectoryExportsAReadme) {
    put_file(archive, "an older file of the same name");

    EXPECT_THAT(invoke("export_logs"), SucceedsWith(archive));
    EXPECT_THAT(output_of({"zipinfo", "-T", archive}),
                Contains(ContainsRegex(R"(^-rw-r--r-- .* unx +35 .* def. 19800101\.000000 README\.txt$)")));
    EXPECT_THAT(output_of({"unzip", "-p", archive}), ElementsAre("Orbiquill logs directory is empty."));
    EXPECT_THAT(opener->calls, ElementsAre("reveal " + archive));
    EXPECT_THAT(log.lines(), ElementsAre("[app][INFO] 日志已导出: " + archive));
    // The logs may hold what a tool printed.
    EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(home.log_dir()).permissions(), fs::perms::owner_all);
}

TEST_F(LogCommands, ExportsTheFilesInNameOrderWithoutSubdirectories) {
    put_file(home.log_file(), "current\n");
    put_file(home.log_dir() / "crash-1.log", "crash\n");
    put_file(home.log_dir() / "Z.txt", "");
    put_file(home.log_dir() / "old/nested.log", "nested\n");

    ASSERT_THAT(invoke("export_logs"), Succeeds());
    EXPECT_THAT(output_of({"zipinfo", "-1", archive}), ElementsAre("Z.txt", "crash-1.log", "orbiquill_app.log"));
    EXPECT_THAT(output_of({"unzip", "-p", archive}), ElementsAre("crash", "current"));
}

TEST_F(LogCommands, ExportFailsWithoutADownloadsFolder) {
    put_file(home.path() / "Downloads", "a file in the directory's place");
    EXPECT_THAT(invoke("export_logs"), FailsWith(IsJson(HasSubstr("IO_EXCEPTION"))));
}

TEST_F(LogCommands, OnlyOpeningCreatesTheDirectory) {
    const std::string directory = home.log_dir();
    EXPECT_THAT(invoke("get_log_dir"), SucceedsWith(directory));
    EXPECT_FALSE(fs::exists(directory));

    EXPECT_THAT(invoke("open_log_dir"), SucceedsWith(directory));
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_THAT(opener->calls, ElementsAre("open_path " + directory));
}

TEST_F(LogCommands, AFailingFileManagerIsReportedAndTheArchiveStays) {
    opener->failure = "none installed";
    EXPECT_THAT(invoke("open_log_dir"), FailsWith(IsJson(HasSubstr("\"无法打开日志目录: none installed\""))));
    EXPECT_THAT(invoke("export_logs"),
                FailsWith(IsJson(HasSubstr("\"日志已导出，但无法在文件管理器中定位: none installed\""))));
    EXPECT_THAT(output_of({"zipinfo", "-1", archive}), ElementsAre("README.txt"));
}

}  // namespace
}  // namespace orbiquill::test
