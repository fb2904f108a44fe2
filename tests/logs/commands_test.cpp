#include <fmt/format.h>

#include "logs/log_files.h"
#include "support/app_fixture.h"
#include "support/child.h"
#include "support/fake_clock.h"
#include "support/odd_files.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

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
    EXPECT_EQ(fs::status(archive).permissions(), kPrivateFile);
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

// Only regular files are read, never through a link, and of a larger one only its newest lines up to the rotation
// size; the README says what was left out.
TEST_F(LogCommands, PacksOnlyRegularFilesAndTheEndOfALargeOneAndNamesWhatItLeftOut) {
    put_file(home.log_file(), "current\n");
    put_padded_file(home.log_dir() / "orbiquill_app_1.log", "full\n", logs::kRotationSize);
    // A first line that the cap cuts into, a line that fits whole, then the newest.
    const std::string kept = std::string(1000, 'k') + "\nnewest\n";
    const auto large = home.log_dir() / "orbiquill_app_2.log";
    put_file(large, std::string(logs::kRotationSize + 10, 'o') + "\n" + kept);
    put_file(home.path() / "private.txt", "not a log\n");
    fs::create_symlink(home.path() / "private.txt", home.log_dir() / "linked.log");
    for (const auto& odd : odd_files()) odd.plant(home.log_dir() / odd.stem());

    Reply reply;
    ASSERT_TRUE(returns_without_waiting([&] { reply = invoke("export_logs"); }, {home.log_dir() / "FIFO"}));
    ASSERT_THAT(reply, SucceedsWith(archive));
    EXPECT_THAT(output_of({"zipinfo", "-1", archive}),
                ElementsAre("README.txt", "orbiquill_app.log", "orbiquill_app_1.log", "orbiquill_app_2.log"));
    EXPECT_THAT(output_of({"unzip", "-p", archive, "orbiquill_app_2.log"}),
                ElementsAre(std::string(1000, 'k'), "newest"));
    const auto device = fs::is_symlink(home.log_dir() / "character_device") ? "指向设备的符号链接" : "设备";
    EXPECT_THAT(output_of({"unzip", "-p", archive, "README.txt"}),
                ElementsAre("以下条目未打包或未完整打包（只打包普通文件，不跟随符号链接；大于 10485760 "
                            "字节的文件只打包其末尾）:",
                            "FIFO: FIFO", std::string("character_device: ") + device, "dangling_link: 失效的符号链接",
                            "link_to__dev_zero: 指向设备的符号链接", "linked.log: 指向普通文件的符号链接",
                            fmt::format("orbiquill_app_2.log: 大于 10485760 字节，只打包了最后 {} 字节", kept.size()),
                            "socket: 套接字"));
    EXPECT_EQ(log.count("[app][WARN] 日志导出略去 "), 7u);
}

class PlantedArchiveName : public LogCommands, public testing::WithParamInterface<OddFile> {};

// Whatever lies at the archive's name is replaced by the archive at once; a directory is refused and left.
TEST_P(PlantedArchiveName, IsReplacedAtOnceAndNothingIsWrittenThroughIt) {
    GetParam().plant(archive);
    const LinkTarget target(archive);

    Reply reply;
    ASSERT_TRUE(returns_without_waiting([&] { reply = invoke("export_logs"); }, {archive}));
    target.expect_unchanged();
    if (GetParam().kind == "directory") {
        EXPECT_THAT(reply, FailsWith(IsJson(HasSubstr("无法写入日志归档 " + archive + ": Is a directory"))));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(archive)));
        return;
    }
    ASSERT_THAT(reply, SucceedsWith(archive));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(archive)));
    EXPECT_EQ(fs::status(archive).permissions(), kPrivateFile);
    EXPECT_THAT(output_of({"unzip", "-p", archive}), ElementsAre("Orbiquill logs directory is empty."));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedArchiveName, testing::ValuesIn(planted_names()), odd_file_name);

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
