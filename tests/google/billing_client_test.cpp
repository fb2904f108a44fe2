// The Cloud Billing client (spacing, 429 retries, the cache) and the billing-account listing.
#include <thread>

#include "features/projects/cloud_projects_fixture.h"
#include "net/http_client.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

Json account_payload(const std::string& account) {
    return {{"payload", {{"account", account}}}};
}

TEST(BillingRetryDelay, IsTakenFromAMessageThatAsksToRetry) {
    // The word "retry" is required in either case. After it the first usable number counts: 0, 300
    // and a number too large to hold are passed over, so "0s then 5s" gives 5. The last case shows
    // that the "s" may be absent, as 3 is taken.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Quota exceeded, retry after 30s", 30},
        {"RETRY in +2s please", 2},
        {"retry in 300s", std::nullopt},
        {"retry in 0s then 5s", 5},
        {"wait 30s", std::nullopt},
        {"retry soon", std::nullopt},
        {"retry - +", std::nullopt},
        {"retry\u3000 7ss", 7},
        {"retry 99999999999999999999999s 3", 3},
    };
    for (const auto& [message, seconds] : cases) {
        const auto delay = google::retry_delay_named_in(message);
        EXPECT_EQ(delay ? std::optional(static_cast<int>(delay->count())) : std::nullopt, seconds) << message;
    }
}

class BillingClientTest : public CloudProjectsTest {
protected:
    // Goes straight to the sender, so the account listing and its cache play no part in these
    // tests.
    Result<google::GoogleApiAnswer> send_billing(const std::string& path) {
        return google::send_google_api_request(client, "GET", world.fake.base(Api::Billing) + path, token(),
                                               std::nullopt, std::nullopt);
    }
    // Registers the token with the fake before handing it out, so every request built with it
    // carries a token the fake knows.
    std::string token() {
        world.fake.change([](auto& state) { state.access_tokens.insert("ya29.billingTest0000"); });
        return "ya29.billingTest0000";
    }
    net::HttpClient client = net::HttpClient::build(10s).value();
};

TEST_F(BillingClientTest, ConcurrentRequestsStartAtLeast400msApart) {
    // Each request claims its start on this clock, and the waits of the later ones overlap: 400 ms apart, the last
    // starts 800 ms after the first, and none waits longer than its turn.
    const OverlappingFakeClock clock;
    const auto started = clock.steady_now();
    std::vector<std::jthread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([this] { EXPECT_EQ(send_billing("/v1/billingAccounts")->status, 200); });
    // Destroying the threads joins them, so all three requests are finished before they are
    // counted and the clock is read.
    senders.clear();
    ASSERT_EQ(world.fake.requests(Api::Billing, "/v1/billingAccounts").size(), 3u);
    const auto last_start = clock.steady_now();
    // Three starts have two gaps between them, 2 × 400 ms.
    EXPECT_EQ(last_start - started, 800ms);
    // Other APIs are not held back.
    std::ignore = google::send_google_api_request(client, "GET", world.fake.base(Api::ServiceUsage) + "/v1/x", token(),
                                                  std::nullopt, std::nullopt);
    // The clock has not moved, so this call waited for nothing. Its answer is ignored because only
    // the time matters.
    EXPECT_EQ(clock.steady_now(), last_start);
}

TEST_F(BillingClientTest, A429IsRetriedAfterTheNamedOrDoublingWait) {
    const FakeClock clock;
    // Builds a 429 in the shape of a Google error, whose message is where the client looks for a
    // wait.
    const auto busy = [](const std::string& message) {
        return GoogleFake::Script{429, Json{{"error", {{"code", 429}, {"message", message}}}}.dump()};
    };
    world.fake.script(Api::Billing, "GET", "/v1/billingAccounts/A", {busy("retry after 2s"), {.status = 0}});
    auto started = clock.steady_now();
    // A status other than 429 ends the retries and is returned as an answer, not as an error.
    EXPECT_EQ(send_billing("/v1/billingAccounts/A")->status, 403);
    EXPECT_EQ(log.count("Cloud Billing 429，2s 后重试 (1/4) url="), 1u);
    // The named 2 s replace the 1 s that a first retry would otherwise wait. The upper bound
    // leaves room for the spacing between requests.
    EXPECT_GE(clock.steady_now() - started, 2s);
    EXPECT_LT(clock.steady_now() - started, 3s);

    // The single scripted answer serves every request to this path, so the client uses up its
    // retries: one request and four retries make the five counted below.
    world.fake.script(Api::Billing, "GET", "/v1/billingAccounts/B", {busy("slow down")});
    started = clock.steady_now();
    EXPECT_THAT(
        send_billing("/v1/billingAccounts/B"),
        FailsWith(IsError(AppError::Kind::GCloud, "Cloud Billing 请求失败 (HTTP 429 Too Many Requests): slow down")));
    EXPECT_EQ(world.fake.requests(Api::Billing, "/v1/billingAccounts/B").size(), 5u);
    // The attempt number is part of the text, which keeps the "2s" line of this path apart from
    // the one logged for the path before.
    for (const char* wait : {"1s 后重试 (1/4)", "2s 后重试 (2/4)", "4s 后重试 (3/4)", "8s 后重试 (4/4)"}) {
        EXPECT_EQ(log.count(wait), 1u) << wait;
    }
    // The doubling waits add up: 1 + 2 + 4 + 8 = 15 s.
    EXPECT_GE(clock.steady_now() - started, 15s);

    // With no JSON to take a message from, the error repeats the reason phrase of the status.
    world.fake.script(Api::Billing, "GET", "/v1/billingAccounts/C", {{429, "<html/>"}});
    EXPECT_THAT(
        send_billing("/v1/billingAccounts/C"),
        FailsWith(IsError(AppError::Kind::GCloud, HasSubstr("(HTTP 429 Too Many Requests): Too Many Requests"))));
    // Other failures are not retried. The answer keeps its status, and a body that is not JSON
    // becomes an empty object.
    world.fake.script(Api::Billing, "GET", "/v1/billingAccounts/D", {{500, "<html/>"}});
    const auto failed = send_billing("/v1/billingAccounts/D");
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, Json::object());
    EXPECT_EQ(world.fake.requests(Api::Billing, "/v1/billingAccounts/D").size(), 1u);
}

TEST_F(BillingClientTest, TheCacheHoldsOneAccountFor45Seconds) {
    FakeClock clock;
    google::write_billing_accounts_cache("a@x.com", Json{{"n", 1}});
    // The account is compared without regard to case or surrounding blanks.
    EXPECT_EQ(google::read_billing_accounts_cache("  A@X.COM "), (Json{{"n", 1}}));
    // At exactly 45 s the entry still counts; one millisecond more and it is gone.
    clock.advance(45s);
    EXPECT_TRUE(google::read_billing_accounts_cache("a@x.com"));
    clock.advance(1ms);
    EXPECT_FALSE(google::read_billing_accounts_cache("a@x.com"));
    google::write_billing_accounts_cache("a@x.com", Json{{"n", 2}});
    google::write_billing_accounts_cache("b@x.com", Json{{"n", 3}});
    EXPECT_FALSE(google::read_billing_accounts_cache("a@x.com"));
    google::invalidate_billing_accounts_cache();
    EXPECT_FALSE(google::read_billing_accounts_cache("b@x.com"));
}

TEST_F(CloudProjectsTest, BillingAccountsAreListedThenServedFromTheCache) {
    world.fake.change([](auto& state) {
        // The second account names the first as its master, which is what makes "isSubaccount"
        // true in the answer.
        state.billing_accounts = {{"01-A", "Main", true, ""}, {"02-B", "Sub", false, "billingAccounts/01-A"}};
        // One account per page forces a second request, although the client asks for 100.
        state.billing_page_size = 1;
    });
    const auto listed = invoke("detect_billing_accounts_cmd", account_payload(" Researcher@Example.org "));
    ASSERT_THAT(listed, Succeeds());
    // The account is trimmed but keeps its capitals. Fields that the fake leaves out come back as
    // null.
    EXPECT_THAT(*listed, IsJson(R"({"account":"Researcher@Example.org","billingAccounts":[)"
                                R"({"billingAccountId":"01-A","name":"billingAccounts/01-A","displayName":"Main",)"
                                R"("open":true,"currencyCode":null,"parent":null,"masterBillingAccount":null,)"
                                R"("isSubaccount":false},{"billingAccountId":"02-B","name":"billingAccounts/02-B",)"
                                R"("displayName":"Sub","open":false,"currencyCode":null,"parent":null,)"
                                R"("masterBillingAccount":"billingAccounts/01-A","isSubaccount":true}]})"));
    const auto pages = world.fake.requests(Api::Billing, "/v1/billingAccounts");
    ASSERT_EQ(pages.size(), 2u);
    // The second request repeats the page size and carries the token from the first page.
    EXPECT_EQ(pages[1].query, "pageSize=100&pageToken=page-1");

    // Another spelling of the same address hits the cache. The answer shows the spelling of this
    // call, and the number of requests stays at two.
    const auto again = invoke("detect_billing_accounts_cmd", account_payload("  RESEARCHER@example.org"));
    EXPECT_EQ(again->at("billingAccounts"), listed->at("billingAccounts"));
    EXPECT_EQ(again->at("account"), "RESEARCHER@example.org");
    EXPECT_EQ(world.fake.requests(Api::Billing, "/v1/billingAccounts").size(), 2u);
    EXPECT_EQ(log.count("结算账号探测命中缓存 account=RESEARCHER@example.org count=2"), 1u);

    for (const char* bad : {"(unset)", "", "no-at-sign"}) {
        EXPECT_EQ(invoke("detect_billing_accounts_cmd", account_payload(bad)).error(),
                  gcloud_error(std::string("无效的谷歌账号: ") + bad));
    }
    // This address is well formed, so it passes the format check and fails with a mismatch message
    // instead.
    EXPECT_THAT(invoke("detect_billing_accounts_cmd", account_payload("other@example.org")).error().dump(),
                HasSubstr("不一致"));
}

TEST_F(CloudProjectsTest, FiftyPagesWithATokenFailAndCacheNothing) {
    world.fake.change([](auto& state) {
        // Sixty accounts at one per page need 60 requests, so a token is still left when the limit
        // of 50 pages is reached.
        for (int i = 0; i < 60; ++i) state.billing_accounts.push_back({"id-" + std::to_string(i), "n", true, ""});
        state.billing_page_size = 1;
    });
    // The spacing also applies between pages: 49 gaps of 400 ms are 19.6 s, which pass on the fake
    // clock instead of in real time.
    const FakeClock clock;
    EXPECT_EQ(invoke("detect_billing_accounts_cmd", account_payload("researcher@example.org")).error(),
              gcloud_error("结算账号分页过多（>50 页），已中止以防异常循环"));
    EXPECT_EQ(world.fake.requests(Api::Billing, "/v1/billingAccounts").size(), 50u);
    // The accounts collected up to then are thrown away, so a later call cannot be given a partial
    // list.
    EXPECT_FALSE(google::read_billing_accounts_cache("researcher@example.org"));
}

TEST(BillingAccountElements, SkipUnusableNamesAndReadStoredLists) {
    // Reduces each summary to its id, with "?" added when the account is not open.
    const auto ids = [](const char* text) {
        std::vector<std::string> found;
        for (const auto& summary : gee::parse_billing_accounts(Json::parse(text))) {
            found.push_back(summary.billing_account_id + (summary.open ? "" : "?"));
        }
        return found;
    };
    // A name that is blank, or has nothing behind "billingAccounts/", is skipped. The others are
    // trimmed to their id, and without an "open" field they count as not open.
    EXPECT_EQ(ids(R"([{"name":"billingAccounts/"},{"name":"  "},{"name":" plain "},{"name":"billingAccounts/ x "}])"),
              (std::vector<std::string>{"plain?", "x?"}));
    // Elements that already have the stored form are read as well, and the unknown key "z" is
    // ignored.
    EXPECT_EQ(ids(R"([{"billingAccountId":"s","name":"billingAccounts/s","isSubaccount":false,"open":true,"z":1}])"),
              (std::vector<std::string>{"s"}));
    // Both elements have an id but lack "open", and the second has no name either; nothing is
    // returned.
    EXPECT_TRUE(ids(R"([{"billingAccountId":"s","name":"n","isSubaccount":false},{"billingAccountId":"t"}])").empty());
    // The list itself is expected, so an object wrapped around it yields nothing.
    EXPECT_TRUE(ids(R"({"billingAccounts":[]})").empty());
}

}  // namespace
}  // namespace orbiquill::test
