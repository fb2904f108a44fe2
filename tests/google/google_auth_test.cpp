#include "google/google_auth.h"

#include <future>

#include "logs/log.h"
#include "support/fake_clock.h"
#include "support/google_world.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using Api = GoogleFake::Api;
using testing::HasSubstr;

AppError auth_error(std::string message) {
    return AppError::gcloud(std::move(message));
}

class GoogleAuthTest : public testing::Test {
protected:
    GoogleAuthTest() { google::clear_access_token_cache(); }

    google::AdcCredentials credentials() const {
        world.write_adc("researcher@example.org");
        return google::load_adc_credentials(world.root).value();
    }

    std::size_t token_requests() const { return world.fake.requests(Api::OAuth, "/token").size(); }

    TempHome home;
    LogCapture log;
    GoogleWorld world;
};

TEST_F(GoogleAuthTest, RefreshesWithTheFormInOrderAndReusesTheToken) {
    auto adc = credentials();
    adc.refresh_token = "  " + *adc.refresh_token + "\n";
    const auto token = google::get_access_token(adc);
    ASSERT_THAT(token, Succeeds());
    EXPECT_TRUE(world.fake.state().access_tokens.contains(*token));

    const auto sent = world.fake.requests(Api::OAuth, "/token").at(0);
    const auto state = world.fake.state();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.headers.at("user-agent"), "Orbiquill/0.1");
    EXPECT_EQ(sent.body,
              "grant_type=refresh_token&client_id=fake-client-0001.apps.googleusercontent.com"
              "&client_secret=GOCSPX-fakeClientSecret0001&refresh_token=1%2F%2F0fakeRefreshToken0001");

    // The same token without blanks is the same cache key.
    EXPECT_THAT(google::get_access_token(credentials()), SucceedsWith(*token));
    EXPECT_EQ(token_requests(), 1u);
    google::clear_access_token_cache();
    EXPECT_THAT(google::get_access_token(credentials()), SucceedsWith(testing::Ne(*token)));
    EXPECT_EQ(token_requests(), 2u);
}

TEST_F(GoogleAuthTest, ATokenIsReusedForItsLifetimeLessAMargin) {
    const std::pair<std::optional<std::uint64_t>, std::chrono::seconds> cases[] = {
        {3599, 3509s}, {100, 30s}, {60, 30s}, {0, 30s}, {std::nullopt, 3410s}, {UINT64_MAX, 315'360'000s - 90s}};
    for (const auto& [expires_in, reuse] : cases) EXPECT_EQ(google::access_token_reuse(expires_in), reuse);

    FakeClock clock;
    world.fake.change([](auto& state) { state.expires_in = 100; });
    const auto first = google::get_access_token(credentials()).value();
    clock.advance(29s);
    EXPECT_THAT(google::get_access_token(credentials()), SucceedsWith(first));
    clock.advance(1s);
    EXPECT_THAT(google::get_access_token(credentials()), SucceedsWith(testing::Ne(first)));
    EXPECT_EQ(token_requests(), 2u);
}

TEST_F(GoogleAuthTest, FailedRefreshesSayWhyAndKeepTheCache) {
    FakeClock clock;
    const auto adc = credentials();
    const auto cached = google::get_access_token(adc).value();
    clock.advance(4000s);  // past the cached token's reuse

    const std::pair<GoogleFake::Script, AppError> cases[] = {
        {{400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"},
         auth_error("OAuth 换取 access token 失败: Token has been expired or revoked.")},
        {{400, R"({"error":"invalid_client"})"}, auth_error("OAuth 换取 access token 失败: invalid_client")},
        {{400, R"({"error":"invalid_client","error_description":""})"}, auth_error("OAuth 换取 access token 失败: ")},
        {{401, "{}"}, auth_error("OAuth 换取 access token 失败: HTTP 401 Unauthorized")},
        {{599, "{}"}, auth_error("OAuth 换取 access token 失败: HTTP 599 <unknown status code>")},
        {{200, R"({"access_token":" \t ","expires_in":3599})"}, auth_error("OAuth 响应缺少 access_token")},
        {{200, R"({"expires_in":3599})"}, auth_error("OAuth 响应缺少 access_token")},
    };
    for (const auto& [answer, error] : cases) {
        world.fake.script(Api::OAuth, "POST", "/token", {answer});
        EXPECT_THAT(google::get_access_token(adc), FailsWith(error)) << answer.body;
    }
    for (const auto& answer :
         {GoogleFake::Script{502, "<html><body>Bad Gateway</body></html>"},
          GoogleFake::Script{200, R"({"access_token":"x","access_token":"y"})"},
          GoogleFake::Script{.body = R"({"access_token":"ya29.cutcutcutcutcut"})", .truncate = true}}) {
        world.fake.script(Api::OAuth, "POST", "/token", {answer});
        EXPECT_THAT(google::get_access_token(adc),
                    FailsWith(IsError(AppError::Kind::GCloud, testing::StartsWith("解析 OAuth 响应失败: "))));
    }
    world.fake.script(Api::OAuth, "POST", "/token", {{.drop = true}});
    EXPECT_THAT(google::get_access_token(adc),
                FailsWith(IsError(AppError::Kind::GCloud, testing::StartsWith("OAuth 换取 access token 网络失败: "))));

    // None of them replaced the cached token.
    clock.advance(-4000s);
    EXPECT_THAT(google::get_access_token(adc), SucceedsWith(cached));
}

TEST_F(GoogleAuthTest, ConcurrentCallersShareOneRefresh) {
    const auto adc = credentials();
    world.fake.script(Api::OAuth, "POST", "/token", {{.status = 0, .delay = 300ms}});
    std::vector<std::future<Result<std::string>>> callers;
    for (int i = 0; i < 5; ++i) {
        callers.push_back(std::async(std::launch::async, [&adc] { return google::get_access_token(adc); }));
    }
    std::set<std::string> tokens;
    for (auto& caller : callers) tokens.insert(caller.get().value());
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(token_requests(), 1u);
}

TEST_F(GoogleAuthTest, TheAdcFileIsReadStrictly) {
    EXPECT_THAT(google::load_adc_credentials_if_present(world.root), SucceedsWith(std::nullopt));
    EXPECT_THAT(google::load_adc_credentials(world.root),
                FailsWith(auth_error("未找到 gcloud ADC 凭证缓存: " + world.adc_file().string() + "；请先登录")));

    const std::pair<std::string, std::string> refused[] = {
        {R"({"type":"authorized_user ","refresh_token":"r"})",
         "暂不支持的 ADC 凭证类型: authorized_user （需要 authorized_user）"},
        {R"({"type":"service_account"})", "暂不支持的 ADC 凭证类型: service_account（需要 authorized_user）"},
        {R"({"refresh_token":"a","refresh_token":"b"})", "解析 ADC 凭证失败: "},
        {R"({"client_id":7})", "解析 ADC 凭证失败: invalid type: "},
        {R"(["authorized_user"])", "解析 ADC 凭证失败: invalid type: "},
    };
    for (const auto& [content, message] : refused) {
        put_file(world.adc_file(), content);
        EXPECT_THAT(google::load_adc_credentials(world.root),
                    FailsWith(IsError(AppError::Kind::GCloud, testing::StartsWith(message))))
            << content;
    }

    put_file(world.adc_file(), R"({"client_id":"c","client_secret":"  ","refresh_token":"r","account":null,"x":1})");
    const auto adc = google::load_adc_credentials(world.root);
    ASSERT_THAT(adc, Succeeds());
    EXPECT_EQ(adc->type, std::nullopt);
    EXPECT_THAT(google::get_access_token(*adc), FailsWith(auth_error("ADC 缺少 client_secret")));
    EXPECT_THAT(google::get_access_token({}), FailsWith(auth_error("ADC 缺少 refresh_token")));
    EXPECT_EQ(token_requests(), 0u);

    fs::remove(world.adc_file());
    fs::create_directory(world.adc_file());
    EXPECT_THAT(google::load_adc_credentials(world.root),
                FailsWith(IsError(AppError::Kind::GCloud, testing::StartsWith("读取 ADC 凭证失败: "))));
}

TEST_F(GoogleAuthTest, TheAdcFileIsReadUpToOneMebibyte) {
    constexpr std::size_t kCap = 1 << 20;
    put_padded_file(world.adc_file(), R"({"refresh_token":"r"})", kCap);
    EXPECT_THAT(google::load_adc_credentials(world.root), Succeeds());

    put_padded_file(world.adc_file(), R"({"refresh_token":"r"})", kCap + 1);
    EXPECT_THAT(google::load_adc_credentials(world.root),
                FailsWith(auth_error("读取 ADC 凭证失败: larger than the limit")));
}

class PlantedAdcFile : public GoogleAuthTest, public testing::WithParamInterface<OddFile> {};

// What lies at the credentials' name is refused at once with its reason, never waited on or read.
TEST_P(PlantedAdcFile, IsRefusedAtOnce) {
    GetParam().plant(world.adc_file());
    Result<google::AdcCredentials> loaded;
    ASSERT_TRUE(
        returns_without_waiting([&] { loaded = google::load_adc_credentials(world.root); }, {world.adc_file()}));
    const auto& kind = GetParam().kind;
    const auto reason = kind == "directory"       ? "Is a directory"
                        : kind == "dangling link" ? "No such file or directory"
                                                  : "not a regular file";
    EXPECT_THAT(loaded, FailsWith(auth_error(std::string("读取 ADC 凭证失败: ") + reason)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedAdcFile, testing::ValuesIn(odd_files()), odd_file_name);

TEST_F(GoogleAuthTest, TheRequestedAccountMustBeTheSignedInOne) {
    google::AdcCredentials adc{.account = "Ada@Example.org"};
    EXPECT_THAT(google::ensure_adc_account_matches(adc, "ada@example.ORG"), Succeeds());
    EXPECT_THAT(google::ensure_adc_account_matches(adc, "ada@example.org "),
                FailsWith(auth_error(
                    "请求账号 ada@example.org  与当前 ADC 登录账号 Ada@Example.org 不一致，请先切换或重新登录")));
    for (const auto& missing : {std::optional<std::string>(), std::optional<std::string>("(unset)"),
                                std::optional<std::string>("no-at-sign")}) {
        adc.account = missing;
        EXPECT_THAT(google::ensure_adc_account_matches(adc, "someone@example.org"), Succeeds());
    }
    EXPECT_EQ(log.count("ADC 未包含 account 字段，跳过身份对齐校验 requested=someone@example.org"), 3u);
}

TEST_F(GoogleAuthTest, NoSecretReachesTheLogOrAnError) {
    auto adc = credentials();
    const auto token = google::get_access_token(adc).value();
    world.fake.script(Api::OAuth, "POST", "/token",
                      {{400, R"({"error":"invalid_grant","error_description":"bad )" + *adc.refresh_token + R"("})"}});
    google::clear_access_token_cache();
    const auto failed = google::get_access_token(adc);
    ASSERT_FALSE(failed);
    logs::write(logs::Level::Warn, "google_auth", "echo " + token + " and " + *adc.client_secret);
    ASSERT_TRUE(eventually([this] { return log.count("echo ") == 1; }));
    for (const auto& secret : world.fake.secrets()) {
        EXPECT_THAT(failed.error().detail(), testing::Not(HasSubstr(secret)));
        for (const auto& line : log.lines()) EXPECT_THAT(line, testing::Not(HasSubstr(secret)));
    }
}

}  // namespace
}  // namespace orbiquill::test
