#include "google/google_api.h"

#include "google/google_auth.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "support/google_world.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using Api = GoogleFake::Api;
using testing::HasSubstr;
using testing::StartsWith;

TEST(GoogleUrls, PiecesFromOutsideStayOnePieceEach) {
    EXPECT_EQ(
        net::UrlBuilder("https://x.test//").path("/v3/organizations/").segment("12 3/../?#:@%").path(":test").str(),
        "https://x.test/v3/organizations/12%203%2F..%2F%3F%23%3A%40%25:test");
    EXPECT_EQ(
        net::UrlBuilder("https://x.test").path("/v1/projects").query("pageToken", "a b+c&d=é").query("n", "").str(),
        "https://x.test/v1/projects?pageToken=a+b%2Bc%26d%3D%C3%A9&n=");
    EXPECT_EQ(net::form_encode({{"token", "1//0a-b_c.d~e"}}), "token=1%2F%2F0a-b_c.d~e");
    EXPECT_EQ(net::status_text(400), "400 Bad Request");
    EXPECT_EQ(net::status_text(403), "403 Forbidden");
    EXPECT_EQ(net::status_text(299), "299 <unknown status code>");
}

class GoogleApiTest : public testing::Test {
protected:
    GoogleApiTest() {
        world.fake.change([](auto& state) { state.access_tokens.insert("ya29.testAccessToken000000"); });
    }

    Result<google::GoogleApiAnswer> send(const std::string& method, const std::string& path,
                                         const std::optional<Json>& body = std::nullopt,
                                         const std::optional<std::string>& quota = std::nullopt) const {
        return google::send_google_api_request(client, method, world.fake.base(Api::ResourceManager) + path,
                                               "ya29.testAccessToken000000", body, quota);
    }

    GoogleFake::Request last() const { return world.fake.requests().back(); }

    TempHome home;
    GoogleWorld world;
    net::HttpClient client = google::build_google_http_client(google::kGoogleRequestTimeout).value();
};

TEST_F(GoogleApiTest, EveryRequestCarriesTheBearerAndJsonContentType) {
    ASSERT_THAT(send("GET", "/v3/projects/p"), Succeeds());
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().headers.at("authorization"), "Bearer ya29.testAccessToken000000");
    EXPECT_EQ(last().headers.at("content-type"), "application/json");
    EXPECT_EQ(last().headers.at("user-agent"), "Orbiquill/0.1");
    EXPECT_FALSE(last().headers.contains("x-goog-user-project"));
    EXPECT_EQ(last().body, "");

    const auto answer = send("POST", "/v1/organizations:search", Json{{"pageSize", 50}}, "  p  ");
    ASSERT_THAT(answer, Succeeds());
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.contains("organizations"));
    EXPECT_EQ(last().headers.at("x-goog-user-project"), "p");
    EXPECT_EQ(last().body, R"({"pageSize":50})");

    ASSERT_THAT(send("DELETE", "/v3/projects/p", std::nullopt, "   "), Succeeds());
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_FALSE(last().headers.contains("x-goog-user-project"));
}

TEST_F(GoogleApiTest, BodiesThatAreNotJsonBecomeAnEmptyObject) {
    const std::pair<GoogleFake::Script, int> cases[] = {
        {{204, ""}, 204},
        {{502, "<html>Bad Gateway</html>"}, 502},
        {{.status = 200, .body = R"({"name":"operations/abc","done":false})", .truncate = true}, 200},
    };
    for (const auto& [script, status] : cases) {
        world.fake.script(Api::ResourceManager, "GET", "/v3/operations/abc", {script});
        const auto answer = send("GET", "/v3/operations/abc");
        ASSERT_THAT(answer, Succeeds());
        EXPECT_EQ(answer->status, status);
        EXPECT_THAT(answer->body, IsJson("{}"));
        EXPECT_EQ(google::google_error_message(answer->body), "unknown error");
    }
    world.fake.script(Api::ResourceManager, "GET", "/v3/projects/p", {{403, R"({"error":{"message":"denied"}})"}});
    EXPECT_EQ(google::google_error_message(send("GET", "/v3/projects/p")->body), "denied");
}

TEST_F(GoogleApiTest, NoAnswerIsANetworkFailureNamingTheUrl) {
    std::string closed_port_url;
    {
        const GoogleFake gone;
        closed_port_url = gone.base(Api::ResourceManager) + "/v3/projects/p";
    }
    const auto refused =
        google::send_google_api_request(client, "GET", closed_port_url, "t", std::nullopt, std::nullopt);
    EXPECT_THAT(refused,
                FailsWith(IsError(AppError::Kind::GCloud, StartsWith("请求 " + closed_port_url + " 网络失败: "))));

    world.fake.script(Api::ResourceManager, "GET", "/v3/projects/p", {{.drop = true}});
    EXPECT_THAT(send("GET", "/v3/projects/p"), FailsWith(IsError(AppError::Kind::GCloud, HasSubstr(" 网络失败: "))));

    const auto impatient = google::build_google_http_client(300ms).value();
    world.fake.script(Api::ResourceManager, "GET", "/v3/projects/slow", {{.body = "{}", .delay = 3s}});
    const auto url = world.fake.base(Api::ResourceManager) + "/v3/projects/slow";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(google::send_google_api_request(impatient, "GET", url, "t", std::nullopt, std::nullopt),
                FailsWith(IsError(AppError::Kind::GCloud, StartsWith("请求 " + url + " 网络失败: "))));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(GoogleApiTest, OnlyTheBillingOriginGoesToTheBillingSender) {
    const ScopedEnv billing(overrides::kCloudBilling.variable, world.fake.base(Api::OAuth));
    std::vector<std::string> routed;
    google::install_billing_sender([&routed](const net::HttpClient&, const std::string&, const std::string& url,
                                             const std::string&, const std::optional<Json>&,
                                             const std::optional<std::string>&) -> Result<google::GoogleApiAnswer> {
        routed.push_back(url);
        return google::GoogleApiAnswer{299, Json::object()};
    });
    const auto billing_url = world.fake.base(Api::OAuth) + "/v1/billingAccounts";
    EXPECT_EQ(google::send_google_api_request(client, "GET", billing_url, "t", std::nullopt, std::nullopt)->status,
              299);
    // The billing host inside another address's path or query is not the billing origin.
    EXPECT_EQ(send("GET", "/v3/no-such-route/p?next=" + net::percent_encode(billing_url))->status, 404);
    google::install_billing_sender({});
    EXPECT_EQ(routed, std::vector{billing_url});
    EXPECT_TRUE(
        google::same_origin("HTTPS://Cloudbilling.googleapis.com/v1", "https://cloudbilling.googleapis.com:443"));
    EXPECT_FALSE(
        google::same_origin("https://cloudbilling.googleapis.com.evil.test/", "https://cloudbilling.googleapis.com"));
}

TEST(GoogleOperations, ADoneOperationFailsOnlyWithAnError) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"done":true,"response":{}})", std::nullopt},
        {R"({"done":true,"error":{"code":7,"message":"denied"}})", "Google Operation 失败 (code=7): denied"},
        {R"({"done":true,"error":{}})", "Google Operation 失败 (code=0): operation failed"},
        {R"({"done":true,"error":{"code":7.5,"message":3}})", "Google Operation 失败 (code=0): operation failed"},
        {R"({"done":true,"error":{"code":"7"}})", "Google Operation 失败 (code=0): operation failed"},
        {R"({"done":true,"error":{"code":-9223372036854775808}})",
         "Google Operation 失败 (code=-9223372036854775808): operation failed"},
        {R"({"done":true,"error":{"code":18446744073709551615}})", "Google Operation 失败 (code=0): operation failed"},
    };
    for (const auto& [operation, message] : cases) {
        const auto judged = google::google_operation_error(Json::parse(operation));
        if (message) {
            EXPECT_THAT(judged, FailsWith(AppError::gcloud(*message))) << operation;
        } else {
            EXPECT_THAT(judged, Succeeds()) << operation;
        }
    }
    EXPECT_EQ(google::google_error_message(Json::parse(R"({"error":{"message":42}})")), "unknown error");
    EXPECT_EQ(google::google_error_message(Json::parse(R"({"error":{"message":""}})")), "");
    EXPECT_EQ(google::google_error_message(Json::parse(R"([1])")), "unknown error");
}

}  // namespace
}  // namespace orbiquill::test
