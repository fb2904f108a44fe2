/*
 * Exercises the Google sign-in that runs gcloud in the background. Starting it takes a
 * process-wide flag, checks the toolchain, launches gcloud and returns the link read from its
 * output; a background watcher later checks the credentials, releases the flag and sends a
 * finished event. The fixture runs a real child process against fake Google services, and tests
 * that wait a long time swap the clock. Since the flags and the token cache outlive a test, the
 * fixture resets them.
 */
#include "features/account/gcloud_login.h"

#include <barrier>
#include <thread>

#include "google/google_auth.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/google_world.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using Api = GoogleFake::Api;
using testing::HasSubstr;

constexpr const char* kLink = "https://accounts.google.com/o/oauth2/auth?x=1";

TEST(GoogleAuthLink, IsTheFirstHttpsLinkToGoogle) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"Go to the following link in your browser:\n\n    https://accounts.google.com/o/oauth2/auth?a=1\n",
         "https://accounts.google.com/o/oauth2/auth?a=1"},
        {R"(  "https://accounts.google.com/o/oauth2/auth?x=1",)", kLink},
        {"('https://oauth2.googleapis.com/x')", "https://oauth2.googleapis.com/x"},
        {"see https://example.com/a and then\u3000https://accounts.google.com/b", "https://accounts.google.com/b"},
        {"http://accounts.google.com/o/oauth2/auth", std::nullopt},
        {"https://example.com/?next=google", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, link] : cases) EXPECT_EQ(welcome::extract_google_auth_url(text), link) << text;
}

TEST(GoogleSignInFlags, RacingSignInsAndSignOutsAdmitAtMostOne) {
    constexpr int kRounds = 200;
    constexpr int kRacers = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> admitted = 0;
        // Releases all eight threads at once, so that they really compete for the flags.
        std::barrier start(kRacers);
        {
            std::vector<std::jthread> racers;
            for (int i = 0; i < kRacers; ++i) {
                racers.emplace_back([&, i] {
                    start.arrive_and_wait();
                    // Odd racers try to sign in and even ones to sign out; a single winner shows
                    // that both flags are tested and set as one step.
                    if (i % 2 ? welcome::admit_login().has_value() : welcome::admit_logout().has_value()) ++admitted;
                });
            }
        }
        ASSERT_EQ(admitted, 1) << "round " << round;
        EXPECT_NE(welcome::is_login_in_progress(), welcome::is_logout_in_progress());
        // Whichever flag was won must be released, or nobody would be admitted in the next round.
        welcome::clear_login_in_progress();
        welcome::clear_logout_in_progress();
    }
}

// As FakeClock, but each sleep also takes a millisecond, so that children get to run meanwhile.
class SteppingClock final : public Clock {
public:
    // Installs itself as the current clock and remembers the one it replaced, which the destructor
    // puts back.
    SteppingClock() : replaced_(exchange_clock(*this)) {}
    ~SteppingClock() override { exchange_clock(replaced_); }

    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_));
    }
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::this_thread::sleep_for(1ms);
        // Time moves by the whole requested duration while only about a millisecond really passes,
        // so a wait of ninety seconds ends quickly.
        millis_ += duration.count();
        return !stop.stop_requested();
    }

private:
    // Atomic because one thread may read the time while another sleeps.
    std::atomic<std::int64_t> millis_ = 1'000'000;
    Clock& replaced_;
};

class GcloudLoginTest : public testing::Test {
protected:
    // A token cached by an earlier test would otherwise be used in place of a request.
    GcloudLoginTest() { google::clear_access_token_cache(); }
    ~GcloudLoginTest() override {
        // Shutting down first ends a sign-in that is still waiting, so that it is not left running
        // once the flag has been cleared for the next test.
        app.runtime().shutdown(kPatience);
        welcome::clear_login_in_progress();
    }

    std::vector<Json> finished() const { return events.payloads("welcome-gcloud-auth-finished"); }
    Json await_finished() const {
        EXPECT_TRUE(eventually([this] { return !finished().empty(); }));
        return finished().empty() ? Json() : finished().front();
    }
    // Matches the complete argument list, so version and status calls to gcloud are passed over.
    std::optional<ToolCall> sign_in_call() const {
        for (const auto& call : world.tools.calls("gcloud")) {
            if (call.args == std::vector<std::string>{"auth", "application-default", "login"}) return call;
        }
        return std::nullopt;
    }
    // Counts the runs that ask gcloud to print an access token; the size test keeps at(2) from
    // throwing on shorter commands.
    std::size_t status_checks() const {
        std::size_t count = 0;
        for (const auto& call : world.tools.calls("gcloud"))
            count += call.args.at(0) == "auth" && call.args.size() > 2 && call.args.at(2) == "print-access-token";
        return count;
    }

    TempHome home;
    LogCapture log;
    GoogleWorld world;
    // Declared after home, log and world, so those exist before the application is built and are
    // destroyed after it.
    App app{std::make_shared<FakeNotifier>(), std::make_shared<FakeOpener>()};
    EventRecorder events{app};
};

TEST_F(GcloudLoginTest, ASignInReturnsTheLinkAndReportsTheApproval) {
    world.write_adc();
    // Puts a token in the cache; the file is then removed, so the sign-in begins without
    // credentials but with an old token still cached.
    const auto old_token = google::get_access_token(google::load_adc_credentials(world.root).value()).value();
    fs::remove(world.adc_file());

    const auto started = welcome::start_gcloud_adc_login(app);
    ASSERT_THAT(started, Succeeds());
    EXPECT_EQ(started->auth_url, kLink);
    // While the first sign-in waits for approval, both a second sign-in and a sign-out are
    // refused.
    EXPECT_THAT(welcome::start_gcloud_adc_login(app), FailsWith(AppError::gcloud("已有 Google 登录流程正在进行")));
    EXPECT_THAT(welcome::admit_logout(), FailsWith(AppError::gcloud("Google 登录进行中，请稍后再退出")));
    const auto login = sign_in_call();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->env.at("CLOUDSDK_CONFIG"), world.config.string());

    world.approve(world.fake.adc_json("researcher@example.org"));
    EXPECT_THAT(await_finished(),
                IsJson(R"({"success":true,"message":"Google Application Default Credentials 登录成功"})"));
    // Checked straight after the event without waiting, so the flag has to be released before the
    // event is sent.
    EXPECT_FALSE(welcome::is_login_in_progress());
    EXPECT_EQ(log.count("[welcome_gcloud][INFO] Google Application Default Credentials 登录成功"), 1u);

    // The cache was emptied: the next token comes from the token endpoint.
    const auto requests = world.fake.requests(Api::OAuth, "/token").size();
    EXPECT_THAT(google::get_access_token(google::load_adc_credentials(world.root).value()),
                SucceedsWith(testing::Ne(old_token)));
    // Exactly one more token request shows that the second token did not come from the cache.
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/token").size(), requests + 1);
    for (const auto& line : log.lines()) EXPECT_THAT(line, testing::Not(HasSubstr("ya29.standinPrinted")));
}

TEST_F(GcloudLoginTest, OutputThatIsBrokenOrFloodsNeitherHidesTheLinkNorBlocksGcloud) {
    for (const char* mode : {"login-bad-utf8", "login-flood"}) {
        const ScopedEnv misbehave("ORBIQUILL_STANDIN_GCLOUD", mode);
        // Drops the event of the previous round, which await_finished would otherwise return at
        // once.
        events.clear();
        ASSERT_THAT(welcome::start_gcloud_adc_login(app),
                    SucceedsWith(testing::Field(&welcome::WelcomeGcloudLoginStart::auth_url, kLink)));
        world.approve(world.fake.adc_json());
        EXPECT_EQ(await_finished().value("success", false), true) << mode;
    }
}

TEST_F(GcloudLoginTest, GcloudEndingWithoutALinkFailsAtOnceAndAdmitsANewStart) {
    const ScopedEnv misbehave("ORBIQUILL_STANDIN_GCLOUD", "login-no-link");
    const auto started_at = std::chrono::steady_clock::now();
    EXPECT_THAT(welcome::start_gcloud_adc_login(app),
                FailsWith(AppError::gcloud("未从 gcloud 输出中解析到 Google 授权链接")));
    // Far below the ninety-second limit: the end of gcloud itself has to finish the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, 20s);
    EXPECT_FALSE(welcome::is_login_in_progress());
    EXPECT_THAT(welcome::admit_login(), Succeeds());
}

TEST_F(GcloudLoginTest, SilenceEndsTheWaitAfterNinetySecondsAndStopsGcloud) {
    const ScopedEnv misbehave("ORBIQUILL_STANDIN_GCLOUD", "login-silent");
    SteppingClock clock;
    const auto started_at = clock.steady_now();
    EXPECT_THAT(welcome::start_gcloud_adc_login(app), FailsWith(AppError::gcloud("等待 gcloud 授权链接超时")));
    // Measured in fake time. The wait may not end before ninety seconds, and staying below
    // ninety-one means the limit is checked in steps shorter than a second.
    EXPECT_GE(clock.steady_now() - started_at, 90s);
    EXPECT_LT(clock.steady_now() - started_at, 91s);
    EXPECT_FALSE(welcome::is_login_in_progress());
    const auto login = sign_in_call();
    ASSERT_TRUE(login);
    // The child must be gone by the time the failed start returns.
    EXPECT_FALSE(is_running(login->pid));
}

TEST_F(GcloudLoginTest, AnEndWithoutUsableCredentialsIsReportedAfterTwentyChecks) {
    ASSERT_THAT(welcome::start_gcloud_adc_login(app), Succeeds());
    // Replaced only after the start, so that waiting for the link ran in real time and only the
    // later checks use fake time.
    FakeClock clock;
    const auto started_at = clock.steady_now();
    world.approve("");
    EXPECT_THAT(await_finished(), IsJson(R"({"success":false,"message":"登录流程结束，但未检测到有效 ADC"})"));
    EXPECT_EQ(status_checks(), 20u);
    // Twenty checks have nineteen pauses between them, 9.5 seconds in all; there is no pause after
    // the last one.
    EXPECT_EQ(clock.steady_now() - started_at, 19 * 500ms);
    EXPECT_FALSE(welcome::is_login_in_progress());
    EXPECT_EQ(log.count("[welcome_gcloud][ERROR] 登录流程结束，但未检测到有效 ADC"), 1u);
}

TEST_F(GcloudLoginTest, TheExitCodeDecidesOnlyWhenNoCheckSucceeds) {
    ASSERT_THAT(welcome::start_gcloud_adc_login(app), Succeeds());
    FakeClock clock;
    // There are no credentials here, so every check fails and the exit code goes into the message.
    world.approve("exit 3");
    EXPECT_THAT(await_finished(), IsJson(R"j({"success":false,"message":"Google ADC 登录失败，退出码: 3"})j"));
}

TEST_F(GcloudLoginTest, AnAbandonedSignInSucceedsWhileOlderCredentialsStillWork) {
    world.write_adc();
    ASSERT_THAT(welcome::start_gcloud_adc_login(app), Succeeds());
    // The same kind of failing exit is reported as success, because the credentials written
    // earlier still pass the check.
    world.approve("exit 1");
    EXPECT_EQ(await_finished().value("success", false), true);
}

TEST_F(GcloudLoginTest, LeavingTheApplicationEndsAWaitingSignIn) {
    ASSERT_THAT(welcome::start_gcloud_adc_login(app), Succeeds());
    const auto login = sign_in_call();
    ASSERT_TRUE(login);
    EXPECT_TRUE(app.runtime().shutdown(kPatience));
    EXPECT_FALSE(is_running(login->pid));
    // The default is true, so an event without the field would fail here as well.
    EXPECT_EQ(await_finished().value("success", true), false);
    EXPECT_FALSE(welcome::is_login_in_progress());
}

TEST_F(GcloudLoginTest, NothingStartsWhileASignOutRunsOrTheToolchainIsBroken) {
    ASSERT_THAT(welcome::admit_logout(), Succeeds());
    EXPECT_THAT(welcome::start_gcloud_adc_login(app), FailsWith(AppError::gcloud("Google 退出进行中，请稍后再登录")));
    welcome::clear_logout_in_progress();
    // The refusal comes before any gcloud process is started.
    EXPECT_TRUE(world.tools.calls("gcloud").empty());

    const ScopedEnv failing("ORBIQUILL_STANDIN_GCLOUD", "fail");
    // The version check runs before the sign-in command; its failure is returned with gcloud's own
    // error text, and the flag taken for the start is released.
    EXPECT_THAT(welcome::start_gcloud_adc_login(app),
                FailsWith(AppError::gcloud("gcloud --version 失败: gcloud: failing as requested")));
    EXPECT_FALSE(welcome::is_login_in_progress());
    fs::remove(world.gcloud);
    EXPECT_THAT(welcome::verify_welcome_environment(),
                FailsWith(AppError::gcloud("未找到 gcloud: " + world.gcloud.string())));
    EXPECT_FALSE(welcome::is_login_in_progress());
}

TEST_F(GcloudLoginTest, TheStatusCheckNeverShowsThePrintedToken) {
    // Not being signed in is a successful answer with logged_in false, not an error.
    EXPECT_THAT(
        welcome::check_gcloud_adc_login(),
        SucceedsWith(testing::AllOf(
            testing::Field(&welcome::WelcomeGcloudLoginStatus::logged_in, false),
            testing::Field(&welcome::WelcomeGcloudLoginStatus::message,
                           "尚未完成 Google ADC 登录: ERROR: (gcloud.auth.application-default.print-access-token) "
                           "Your default credentials were not found."))));
    {
        const ScopedEnv failing("ORBIQUILL_STANDIN_GCLOUD", "fail-silently");
        EXPECT_EQ(welcome::check_gcloud_adc_login()->message, "尚未完成 Google ADC 登录");
        // Overrides the variable a second time. In both modes the message stays without detail, so
        // what gcloud prints on standard output is not quoted; that is where a token would appear.
        const ScopedEnv failing_loudly("ORBIQUILL_STANDIN_GCLOUD", "fail-stdout");
        EXPECT_EQ(welcome::check_gcloud_adc_login()->message, "尚未完成 Google ADC 登录");
    }
    // Both overrides ended with the block above, so gcloud behaves normally again for the
    // successful check.
    world.write_adc();
    const auto status = welcome::check_gcloud_adc_login();
    EXPECT_THAT(status, SucceedsWith(testing::Field(&welcome::WelcomeGcloudLoginStatus::message,
                                                    "Google Application Default Credentials 已就绪")));
    EXPECT_TRUE(status->logged_in);
}

}  // namespace
}  // namespace orbiquill::test
