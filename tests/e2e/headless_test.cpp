/*
 * Runs the headless host as a real process and checks its line protocol, its log and what survives
 * from one start to the next. Tests that care about exact bytes write raw lines to a Child; the
 * others go through Headless, which pairs calls with replies and events. Both use the temporary
 * home of the fixture, so settings and logs written by a host can be read from disk and by a later
 * host. Where a test compares the log, it first waits for an answer so that start-up is over.
 */
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::StartsWith;

class HeadlessTest : public testing::Test {
protected:
    TempHome home;
};

TEST_F(HeadlessTest, StartsAndAnswersOnStandardOutputOnly) {
    Child host({built_program("orbiquill-headless")});
    host.write_line(R"({"id":"a","cmd":"get_app_version"})");
    host.close_input();

    EXPECT_EQ(host.read_line(), R"({"id":"a","ok":true,"value":"0.4.0-beta.1"})");
    // With the input closed the output ends after the single reply, so start-up messages can only
    // have gone to the log file.
    EXPECT_EQ(host.read_line(), std::nullopt);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_THAT(file_content(home.log_file()),
                HasSubstr("[app][INFO] Orbiquill started v0.4.0-beta.1 (linux/x86_64); log_dir=" +
                          home.log_dir().string() + "; config=" + home.settings_file().string() + "\n"));
}

TEST_F(HeadlessTest, RejectsBadCallsWithPlainTextsAndLogsNothing) {
    Headless host;
    // The answer shows that start-up is done, so the log snapshot taken next will not be outgrown
    // by start-up lines.
    ASSERT_THAT(host.call("get_log_dir"), SucceedsWith(home.log_dir().string()));
    const auto log_before = file_content(home.log_file());

    EXPECT_THAT(host.call("Get_app_version"), FailsWith("Command Get_app_version not found"));
    // The name is matched as it stands, without trimming; its own trailing space is why the
    // message has two.
    EXPECT_THAT(host.call("get_app_version "), FailsWith("Command get_app_version  not found"));
    EXPECT_THAT(host.call("patch_settings"), FailsWith("invalid args `patch` for command `patch_settings`: command "
                                                       "patch_settings missing required key patch"));
    EXPECT_EQ(file_content(home.log_file()), log_before);
}

TEST_F(HeadlessTest, AnswersMalformedRequestsAndGoesOn) {
    Child host({built_program("orbiquill-headless")});
    host.write_line("nonsense");
    // Both values would be valid themes; a repeated key is refused instead of letting one of them
    // win.
    host.write_line(R"({"id":2,"cmd":"patch_settings","args":{"patch":{"theme":"dark","theme":"light"}}})");
    // 100,000 nested arrays must hit the parser's depth limit and not the end of the stack. The id
    // is still returned, as it is for the repeated key.
    host.write_line(R"({"id":3,"cmd":"x","args":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    // A blank line gets no reply: five lines go in, and four answers are read with the last
    // carrying id 4.
    host.write_line("");
    host.write_line(R"({"id":4,"cmd":"get_app_version"})");

    EXPECT_THAT(*host.read_line(), StartsWith(R"({"id":null,"ok":false,"error":"invalid request: )"));
    EXPECT_THAT(*host.read_line(),
                StartsWith(R"({"id":2,"ok":false,"error":"invalid request: duplicate field `theme`)"));
    EXPECT_THAT(*host.read_line(), StartsWith(R"({"id":3,"ok":false,"error":"invalid request: recursion limit)"));
    EXPECT_THAT(*host.read_line(), StartsWith(R"({"id":4,"ok":true)"));
}

TEST_F(HeadlessTest, SendsAnAppErrorAsItsRecordAndLogsItOnce) {
    Headless host;
    // There is no session bus here, so the real notifier fails.
    const auto reply = host.call("show_system_notification", {{"title", "Done"}, {"body", ""}});

    ASSERT_THAT(reply,
                FailsWith(IsJson(StartsWith(R"({"success":false,"code":"INTERNAL_ERROR","message":"系统通知失败: )"))));
    EXPECT_EQ(reply.error().size(), 3u);
    const auto log = file_content(home.log_file());
    EXPECT_THAT(
        log, testing::EndsWith("[app][ERROR] [INTERNAL_ERROR] " + reply.error()["message"].get<std::string>() + "\n"));
    // First and last position agree only if the code occurs once; the check before has already
    // shown that it occurs.
    EXPECT_EQ(log.find("INTERNAL_ERROR"), log.rfind("INTERNAL_ERROR"));
}

TEST_F(HeadlessTest, KeepsPatchedSettingsAcrossStarts) {
    {
        // The inner scope ends this host before the next one starts, so the second can know the
        // theme and language only from disk.
        Headless host;
        ASSERT_THAT(host.call("patch_settings", {{"patch", {{"theme", "dark"}, {"language", "fr-FR"}}}}), Succeeds());
        EXPECT_THAT(host.await_event("app-theme-changed"),
                    IsJson(R"({"preference":"dark","systemTheme":"light","resolvedTheme":"dark"})"));
    }
    EXPECT_THAT(Headless().call("get_startup_context"),
                SucceedsWith(IsJson(R"({"version":"0.4.0-beta.1","theme":"dark","systemTheme":"light",)"
                                    R"("resolvedTheme":"dark","language":"fr-FR","welcomeCompleted":false})")));
}

TEST_F(HeadlessTest, HandsOverTheFilesOfItsCommandLineOnce) {
    Headless host({"/data/a.oqt", "notes.txt"});
    // The plain text file from the command line is left out, and taking the list empties it, so
    // the second call gets an empty array.
    EXPECT_THAT(host.call("take_pending_open_oqt_paths"), SucceedsWith(IsJson(R"(["/data/a.oqt"])")));
    EXPECT_THAT(host.call("take_pending_open_oqt_paths"), SucceedsWith(IsJson("[]")));
    EXPECT_THAT(file_content(home.log_file()), HasSubstr(R"([lifecycle][INFO] 启动 argv 含 .oqt: ["/data/a.oqt"])"));
}

TEST_F(HeadlessTest, UnreadableSettingsEndStartUpWithACrashLog) {
    // Content that is not UTF-8 is damage like any other; a link that leads nowhere cannot be read at all.
    fs::create_directories(home.settings_file().parent_path());
    // The link names itself, so following it never ends and the read fails. This differs from a
    // link to a missing file, which the host replaces with fresh settings.
    fs::create_symlink("settings.json", home.settings_file());

    EXPECT_EQ(Headless().finish(), 101);
    EXPECT_THAT(home.crash_log(), HasSubstr("原因: Failed to setup app: error encountered during setup hook: "
                                            "环境配置未能正确就绪。详情: 读取配置失败: "));
    // The order matters: the configuration error is logged first, then the panic it leads to.
    EXPECT_THAT(file_content(home.log_file()),
                ContainsRegex(R"(\[app\]\[ERROR\] 配置初始化失败: .*\[panic\]\[ERROR\] )"));
    // The failed start must change nothing: the link is still there and the application's data
    // folder has not been created.
    EXPECT_EQ(fs::read_symlink(home.settings_file()), "settings.json");
    EXPECT_FALSE(fs::exists(home.app_data_dir()));
}

}  // namespace
}  // namespace orbiquill::test
