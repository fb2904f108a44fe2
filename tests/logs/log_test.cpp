#include "logs/log.h"

#include <ctime>

#include "logs/log_files.h"
#include "support/fake_clock.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

constexpr std::uintmax_t kTenMebibytes = 10'485'760;

class Logging : public testing::Test {
protected:
    // Returns what the set-up printed to standard error.
    std::string init() {
        testing::internal::CaptureStderr();
        logs::init_file_logging();
        return testing::internal::GetCapturedStderr();
    }

    void put_current_log(std::uintmax_t size) {
        put_file(home.log_file(), "");
        fs::resize_file(home.log_file(), size);
    }

    void put_rotated_logs(int count) {
        for (int i = 0; i < count; ++i) put_file(home.log_dir() / fmt::format("orbiquill_app_170000000{}.log", i), "");
    }

    TempHome home;
    FakeClock clock;
    const fs::path rotated_now = home.log_dir() / "orbiquill_app_1738310709.log";
};

TEST_F(Logging, WritesTheSameUtcLineToEveryOutlet) {
    const ScopedEnv zone("TZ", "XYZ-9");
    tzset();
    put_file(home.log_file(), "earlier run\n");
    EXPECT_EQ(init(), "[logs] 文件日志已打开: " + home.log_file().string() + "\n");

    std::string forwarded;
    const auto listener = logs::listen([&](const logs::Record& record) { forwarded += record.line + '\n'; });
    testing::internal::CaptureStdout();
    logs::debug("app", "dropped");
    logs::info("app", "two\nlines {}", "{}");
    logs::warn("config", "注意");

    const std::string lines =
        "[2025-01-31][08:05:09][app][INFO] two\nlines {}\n"
        "[2025-01-31][08:05:09][config][WARN] 注意\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
    EXPECT_EQ(forwarded, lines);
    EXPECT_EQ(file_content(home.log_file()), "earlier run\n" + lines);
}

TEST_F(Logging, GoesOnWithoutAFile) {
    put_file(home.log_dir(), "a file in the directory's place");
    EXPECT_THAT(init(), AllOf(StartsWith("[logs] 无法打开文件日志 " + home.log_file().string() + ": "),
                              EndsWith("（仅保留控制台输出）\n")));

    testing::internal::CaptureStdout();
    logs::error("app", "still here");
    EXPECT_THAT(testing::internal::GetCapturedStdout(), EndsWith("[app][ERROR] still here\n"));
}

TEST_F(Logging, ALogOneByteShortOfTheLimitIsKeptAndNothingIsPruned) {
    put_rotated_logs(7);
    put_current_log(kTenMebibytes - 1);
    init();
    logs::info("app", "grows past the limit");

    EXPECT_EQ(names_in(home.log_dir()).size(), 8u);
    EXPECT_GT(fs::file_size(home.log_file()), kTenMebibytes);
}

TEST_F(Logging, AFullLogIsRotatedAndTheFiveNewestRemain) {
    put_rotated_logs(7);
    put_file(home.log_dir() / "crash-1.log", "");
    put_current_log(kTenMebibytes);
    init();

    EXPECT_THAT(
        names_in(home.log_dir()),
        ElementsAre("crash-1.log", "orbiquill_app.log", "orbiquill_app_1700000003.log", "orbiquill_app_1700000004.log",
                    "orbiquill_app_1700000005.log", "orbiquill_app_1700000006.log", rotated_now.filename()));
    EXPECT_EQ(fs::file_size(rotated_now), kTenMebibytes);
    EXPECT_EQ(fs::file_size(home.log_file()), 0u);
}

TEST_F(Logging, ALogThatCannotBeMovedStaysTheCurrentOne) {
    put_current_log(kTenMebibytes);
    fs::create_directory(rotated_now);

    EXPECT_THAT(init(),
                StartsWith("[logs] 轮转失败 " + home.log_file().string() + " -> " + rotated_now.string() + ": "));
    EXPECT_EQ(fs::file_size(home.log_file()), kTenMebibytes);
}

class PlantedLogFile : public Logging, public testing::WithParamInterface<OddFile> {};

// The start replaces whatever lies at the log's name by a private file of its own, at once, and writes nothing
// through a link; a directory there leaves logging without the file.
TEST_P(PlantedLogFile, IsReplacedByAPrivateFileAtOnce) {
    GetParam().plant(home.log_file());
    const LinkTarget target(home.log_file());

    std::string printed;
    ASSERT_TRUE(returns_without_waiting([&] { printed = init(); }, {home.log_file()}));
    logs::info("app", "after the start");
    target.expect_unchanged();
    if (GetParam().kind == "directory") {
        EXPECT_THAT(printed, StartsWith("[logs] 无法打开文件日志 " + home.log_file().string() + ": "));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(home.log_file())));
        return;
    }
    EXPECT_EQ(printed, "[logs] 文件日志已打开: " + home.log_file().string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.log_file())));
    EXPECT_EQ(fs::status(home.log_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(file_content(home.log_file()), EndsWith("[app][INFO] after the start\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLogFile, testing::ValuesIn(planted_names()), odd_file_name);

// A link at the log's name is not measured through: the file it leads to is neither rotated nor pruned for.
TEST_F(Logging, ALinkToAFullLogIsReplacedNotRotated) {
    const auto outside = home.path() / "elsewhere.log";
    put_file(outside, "");
    fs::resize_file(outside, kTenMebibytes);
    put_rotated_logs(6);
    fs::create_symlink(outside, home.log_file());
    init();

    EXPECT_EQ(names_in(home.log_dir()).size(), 7u);
    EXPECT_FALSE(fs::exists(rotated_now));
    EXPECT_EQ(fs::file_size(outside), kTenMebibytes);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.log_file())));
}

TEST_F(Logging, FallsBackToTheCurrentDirectoryWithoutAHome) {
    const ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(logs::log_dir(), "./Orbiquill/logs");
}

TEST(LogRedaction, MasksSecretsAndNothingElse) {
    const std::string same;
    for (const auto& [message, logged] : std::vector<std::pair<std::string, std::string>>{
             {R"({"access_token": "abc.d-e", "expires_in": 3599, "refreshToken":"x/y"})",
              R"({"access_token": "[REDACTED]", "expires_in": 3599, "refreshToken":"[REDACTED]"})"},
             {R"(Other("{\"client_secret\":\"abc\"}"))", R"(Other("{\"client_secret\":\"[REDACTED]\"}"))"},
             {"client_id=1&client_secret=abc&grant_type=x", "client_id=1&client_secret=[REDACTED]&grant_type=x"},
             {"http://localhost:8085/?state=s&code=4%2Fabc&scope=e",
              "http://localhost:8085/?state=s&code=[REDACTED]&scope=e"},
             {"Authorization: Bearer abc.def", "Authorization: Bearer [REDACTED]"},
             {R"(["--access-token", "abc"])", R"(["--access-token", "[REDACTED]"])"},
             {"令牌ya29.a0AfH6SMBx-0123456789_abc已过期", "令牌ya29.[REDACTED]已过期"},
             {"1//0gAbCdEfGhIjKlMnOpQr GOCSPX-AbCdEfGhIjKlMnOpQr", "1//[REDACTED] GOCSPX-[REDACTED]"},
             {R"(exit_code=1 {"code":"TASK_NOT_FOUND"} 缺少 refresh_token 字段)", same},
             {"/mnt/disk4/0Archive_of_all_the_scenes?response_type=code&pageToken=2", same},
             {"invalid_token: expired; id_token=abc", "invalid_token: expired; id_token=[REDACTED]"},
             {"not UTF-8: \xFF", same},
         }) {
        const LogCapture log;
        logs::info("app", "{}", message);
        EXPECT_THAT(log.lines(), ElementsAre("[app][INFO] " + (logged.empty() ? message : logged)));
    }
}

}  // namespace
}  // namespace orbiquill::test
