// Starting, handing over and ending.
#include <signal.h>

#include <fstream>

#include "support/database.h"
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

using StartTest = DesktopTest;

// What a busy machine has added to the life of a child that has not been waited for yet.
std::chrono::nanoseconds time_queued_for_a_processor(pid_t pid) {
    std::int64_t running = 0;
    std::int64_t queued = 0;
    // The first two fields are the nanoseconds spent running and spent waiting for a processor. If
    // the file cannot be read, the result is zero.
    std::ifstream(fs::path("/proc") / std::to_string(pid) / "schedstat") >> running >> queued;
    return std::chrono::nanoseconds(queued);
}

TEST_F(StartTest, ShowsTheInterfaceInAFramelessWindowAfterLoggingEachStep) {
    DesktopApp app;
    EXPECT_THAT(app.await_log("Orbiquill started v0.4.0-beta.1 (linux/"), HasSubstr("); log_dir="));
    EXPECT_EQ(app.await_log("数据库已初始化 path="), home.database_file().string() + " schema_version=4");
    app.await_log("窗口编排完成，主窗口已显示");

    const auto window = Screen::window();
    // On the screen of 1920x1080 the margins are (1920 - 1800) / 2 = 60 and (1080 - 900) / 2 = 90.
    EXPECT_EQ(Screen::geometry_of(window), (Geometry{60, 90, 1800, 900}));  // centred, with no room for a title bar
    EXPECT_TRUE(eventually([&] { return screen.shows_content(); }));
    EXPECT_EQ(xdotool("getactivewindow"), std::vector{window});
    EXPECT_THAT(file_content(home.log_file()), testing::Not(HasSubstr("[lifecycle][WARN]")));
}

TEST_F(StartTest, TheDarkThemeStartsWithoutALightFrame) {
    store_setting("theme", "dark");
    DesktopApp app;
    int most_light_pixels = 0;
    ASSERT_TRUE(eventually([&] {
        auto colours = screen.colours();
        // Keeps the highest count of all polls, so one light frame is enough to fail the test. The
        // index operator counts a colour that is absent as zero.
        most_light_pixels = std::max(most_light_pixels, colours[0xFFFFFF] + colours[0xF2F2F7]);
        return screen.shows_content();
    }));
    EXPECT_LT(most_light_pixels, 2000);  // of some 25,000 samples in the window
}

TEST_F(StartTest, AFailedSetupEndsWithACrashLogAndWithoutAWindow) {
    put_database_stuck_at_version_3(home.database_file());

    // The application ends by itself here, and wait() gives the exit code of a failed start.
    EXPECT_EQ(DesktopApp().wait(), 101);
    EXPECT_THAT(home.crash_log(), HasSubstr("Failed to setup app: error encountered during setup hook: "
                                            "本地数据库异常。详情: schema 版本不一致: applied=3, expected=4"));
    // The setup fails before any work on windows begins.
    EXPECT_THAT(file_content(home.log_file()), testing::Not(HasSubstr("开始窗口编排")));
    EXPECT_THAT(Screen::windows("Orbiquill Studio"), IsEmpty());
}

// Uses no desktop fixture, since that brings a screen. Both variables are removed, or the toolkit
// could still find a display through the other one.
TEST(StartWithoutDisplay, EndsWithACrashLog) {
    const TempHome home;
    const ScopedEnv x11("DISPLAY", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);

    EXPECT_EQ(DesktopApp().wait(), 101);
    EXPECT_THAT(home.crash_log(), HasSubstr("Orbiquill 运行时遭遇致命错误，未能成功启动。: cannot open the display"));
}

// The event only announces the files; the page takes them with a command that also empties the
// list. That is why the second of the two takes in the listener comes back empty.
TEST_F(StartTest, ASecondLaunchHandsItsFilesOverAndBringsTheWindowBack) {
    DesktopApp app(R"(
        const take = () => call('take_pending_open_oqt_paths');
        await listen('orbiquill-open-oqt', async (payload) => report([payload, await take(), await take()]));
        report(await take());)",
                   {"/data/first.oqt"});
    EXPECT_THAT(app.next_report(), IsJson(R"(["/data/first.oqt"])"));
    // The search finds only visible windows, so finding the window again at the end shows that it
    // was brought back.
    xdotool("windowminimize --sync " + Screen::window());

    const auto started = std::chrono::steady_clock::now();
    // The relative name has to be resolved against the second launch's directory, which gives
    // second.oqt in the temporary home.
    Child second({built_program("orbiquill"), "second.oqt"}, home.path());
    while (second.read_line()) continue;
    // The output has ended but the child has not been waited for, so its entry in /proc still
    // exists and its queueing time can be taken off.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed - time_queued_for_a_processor(second.pid()), std::chrono::seconds(2));
    EXPECT_EQ(second.wait(), 0);

    EXPECT_THAT(app.await_log("【单例】检测到第二实例启动请求；cwd=" + home.path().string()), HasSubstr("second.oqt"));
    const auto paths = Json::array({(home.path() / "second.oqt").string()});
    EXPECT_EQ(app.next_report(), Json::array({Json{{"paths", paths}}, paths, Json::array()}));
    EXPECT_NO_THROW(Screen::window());
}

TEST_F(StartTest, AKilledInstanceDoesNotBlockTheNextAndAnInterruptEndsInOrder) {
    // The killed run comes first, so the second round has to start over whatever it left behind. A
    // kill shows as 128 + 9 = 137, while an interrupt ends with 0.
    for (const auto& [signal, status] : {std::pair{SIGKILL, 128 + SIGKILL}, {SIGINT, 0}}) {
        DesktopApp app("report('running')");
        EXPECT_EQ(app.next_report(), "running");
        kill(app.pid(), signal);
        EXPECT_EQ(app.wait(), status);
    }
}

TEST_F(StartTest, APageCanRestartAndEndTheApplicationAndFindsItsStorageAgain) {
    // The same script serves both runs. The first finds the file from the command line, stores the
    // note and restarts. The second finds no file, so it exits with code 7. Were the file handed
    // over again, the application would restart without end.
    DesktopApp app(R"(
        const paths = await call('take_pending_open_oqt_paths');
        await report([paths, localStorage.getItem('note')]);
        localStorage.setItem('note', 'kept');
        call(paths.length ? 'plugin:process|restart' : 'plugin:process|exit', { code: 7 });)",
                   {"/once.oqt"});

    EXPECT_THAT(app.next_report(), IsJson(R"([["/once.oqt"],null])"));
    app.await_log("Orbiquill started");
    EXPECT_THAT(app.next_report(), IsJson(R"([[],"kept"])"));
    EXPECT_EQ(app.wait(), 7);
}

}  // namespace
}  // namespace orbiquill::test
