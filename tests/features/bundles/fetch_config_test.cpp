/*
 * Drives fetch_lab_config against a local server that plays back planted answers and records the
 * requests it gets. A test plants a body, a status or a redirect for a path, fetches it, and
 * compares both the result and the headers that were sent. Checks on the address come before the
 * request, then follow redirects, status, size, encoding and finally the package kind, and each
 * stage has its own error text. The redirect rule is also tested alone, since the local server
 * speaks plain http.
 */
#include "features/bundles/fetch_config.h"

#include "features/bundles/bundle_samples.h"
#include "support/loopback_server.h"
#include "support/printers.h"

namespace orbiquill::synchronize {
namespace {

using namespace test;
using namespace testing;
using Response = LoopbackServer::Response;
using namespace std::string_literals;

// One environment and no templates, which is where the counts expected from a fetch come from.
std::string lab_text() {
    auto document = sample_bundle(std::string(changing::kLabKind));
    document.environments = {sample_environment_entry()};
    return bundle_text(document);
}

class LabFetch : public Test {
protected:
    Result<FetchLabConfigResult> fetch(const std::string& path, std::optional<std::string> etag = std::nullopt,
                                       std::optional<std::string> since = std::nullopt) {
        return fetch_lab_config({.url = server.url(path), .if_none_match = etag, .if_modified_since = since});
    }
    std::string header(std::size_t request, const std::string& name) const {
        const auto received = server.received().at(request).headers;
        const auto found = received.find(name);
        return found == received.end() ? "<none>" : found->second;
    }

    LoopbackServer server;
    const std::vector<std::pair<std::string, std::string>> validators{
        {"ETag", "\"v1\""}, {"Last-Modified", "Tue, 01 Oct 2024 00:00:00 GMT"}};
};

TEST_F(LabFetch, ReturnsTheNormalisedTextItsDigestAndTheValidators) {
    const auto text = lab_text();
    // The body gets a byte order mark and CRLF line ends, and both must be gone from the returned
    // text. The digest is taken over that cleaned text, so the same package gives the same digest
    // whatever its line ends, while content_length counts the bytes as they came: three more for
    // the mark and one more per line.
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    server.serve("/lab.oqs", {{.body = crlf, .headers = validators}});

    const auto result = fetch("/lab.oqs");
    ASSERT_THAT(result, Succeeds());
    EXPECT_EQ(result->source_url, server.url("/lab.oqs"));
    EXPECT_FALSE(result->not_modified);
    EXPECT_EQ(result->oqs_text, text);
    EXPECT_EQ(result->content_sha256, sha256_hex(text));
    EXPECT_EQ(result->content_length, crlf.size());
    EXPECT_EQ(result->kind, "lab-bundle");
    EXPECT_EQ(result->exported_at, "1700000000");
    EXPECT_EQ(result->environment_count, 1U);
    EXPECT_EQ(result->template_count, 0U);
    EXPECT_EQ(result->etag, "\"v1\"");
    EXPECT_EQ(result->last_modified, "Tue, 01 Oct 2024 00:00:00 GMT");
    EXPECT_THAT(result->warnings, IsEmpty());
    EXPECT_EQ(header(0, "user-agent"), "Orbiquill-lab-sync/1");
    // No compressed encoding is offered to the server.
    EXPECT_EQ(header(0, "accept-encoding"), "<none>");
    EXPECT_EQ(header(0, "if-none-match"), "<none>");
}

TEST_F(LabFetch, AnswersNotModifiedOnlyToAConditionalRequest) {
    server.serve("/lab.oqs", {{.status = 304, .headers = validators}});
    // The tag is sent without the spaces around it. With a 304 there is no body, so text, digest
    // and kind are absent and the length is 0, but the validators are still passed on.
    const auto by_etag = fetch("/lab.oqs", "  \"v1\" ");
    ASSERT_THAT(by_etag, Succeeds());
    EXPECT_TRUE(by_etag->not_modified);
    EXPECT_EQ(by_etag->etag, "\"v1\"");
    EXPECT_EQ(by_etag->oqs_text, std::nullopt);
    EXPECT_EQ(by_etag->content_sha256, std::nullopt);
    EXPECT_EQ(by_etag->kind, std::nullopt);
    EXPECT_EQ(by_etag->content_length, 0U);
    EXPECT_EQ(header(0, "if-none-match"), "\"v1\"");
    EXPECT_EQ(header(0, "if-modified-since"), "<none>");

    // A blank tag is not sent at all, so here the date alone makes the request conditional.
    EXPECT_THAT(fetch("/lab.oqs", " ", "Tue, 01 Oct 2024 00:00:00 GMT"),
                SucceedsWith(Field(&FetchLabConfigResult::not_modified, true)));
    EXPECT_EQ(header(1, "if-none-match"), "<none>");
    EXPECT_EQ(header(1, "if-modified-since"), "Tue, 01 Oct 2024 00:00:00 GMT");

    // Without a validator the caller has no earlier copy to fall back on, so the same 304 is an
    // error.
    EXPECT_THAT(fetch("/lab.oqs"), FailsWith(AppError::other("拉取实验室同步包失败：HTTP 304 Not Modified（" +
                                                             server.url("/lab.oqs") + "）")));
    // A line break inside the tag makes the call fail before a request leaves, which is why the
    // server has counted three requests and not four.
    EXPECT_THAT(fetch("/lab.oqs", "\"v1\"\r\nX-Injected: 1"),
                FailsWith(IsError(AppError::Kind::Other, StartsWith("拉取实验室同步包失败: "))));
    EXPECT_EQ(server.received().size(), 3U);
}

TEST_F(LabFetch, FollowsFourRedirectsAndNoMore) {
    for (int hop = 0; hop < 5; ++hop) {
        server.serve("/r" + std::to_string(hop), {{.status = 302, .location = "/r" + std::to_string(hop + 1)}});
    }
    // Takes the place of the loop's answer for /r4. From /r1 the way is /r2, /r3, /r4, /final.oqs,
    // four redirects and allowed; from /r0 it is five and refused.
    server.serve("/r4", {{.status = 301, .location = "/final.oqs"}});
    server.serve("/final.oqs", {{.body = lab_text()}});
    server.serve("/r5", {{.body = lab_text()}});
    // source_url is where the chain ended, not the address asked for.
    EXPECT_THAT(fetch("/r1"), SucceedsWith(Field(&FetchLabConfigResult::source_url, server.url("/final.oqs"))));
    EXPECT_THAT(fetch("/r0"), FailsWith(IsError(AppError::Kind::Other, AllOf(StartsWith("拉取实验室同步包失败: "),
                                                                             HasSubstr("重定向次数过多")))));
    server.serve("/ftp", {{.status = 307, .location = "ftp://127.0.0.1/x.oqs"}});
    EXPECT_THAT(fetch("/ftp"), FailsWith(IsError(AppError::Kind::Other, HasSubstr("拒绝重定向到非 http(s) 地址"))));
}

// The first argument is the next address, the second the ones already visited; the answer is the
// reason to refuse, or nothing. Going from http up to https is allowed, and the scheme is compared
// without regard to case. Five visited addresses are the first one plus four redirects, so the
// next would be the fifth.
TEST(LabRedirects, NeverTurnFromHttpsToHttp) {
    EXPECT_EQ(limit_lab_sync_redirects("http://b/x", {"https://a/x"}), "拒绝重定向到非 https 地址");
    EXPECT_EQ(limit_lab_sync_redirects("https://b/x", {"http://a/x"}), std::nullopt);
    EXPECT_EQ(limit_lab_sync_redirects("HTTPS://b/x", {"https://a/x"}), std::nullopt);
    EXPECT_EQ(limit_lab_sync_redirects("https://b/x", {"a", "b", "c", "d", "e"}), "重定向次数过多");
}

TEST_F(LabFetch, RefusesAddressesStatusesAndBodiesThatAreNoLabPackage) {
    const auto migration = bundle_text(sample_bundle());
    // The s suffix keeps the zero byte; as a plain literal the body would end before it.
    server.serve("/nul.oqs", {{.body = "# x\0"s}});
    server.serve("/latin.oqs", {{.body = "# caf\xE9"}});
    server.serve("/empty.oqs", {{.body = ""}});
    // Not empty as bytes, but nothing is left after the mark and the white space are removed,
    // hence a different message from /empty.oqs.
    server.serve("/bom.oqs", {{.body = "\xEF\xBB\xBF \r\n"}});
    server.serve("/m.oqs", {{.body = migration}});
    // One byte is sent but too many are declared, so the refusal has to come from the header
    // alone.
    server.serve("/huge.oqs", {{.body = "x", .declared_length = changing::kBundleTextLimit + 1}});
    // The connection ends after 20 bytes of a longer declared length; this must be a read error,
    // not a short package.
    server.serve("/cut.oqs", {{.body = lab_text().substr(0, 20), .declared_length = lab_text().size()}});
    // A chunked body declares no length, so the limit must also hold while reading. One byte over
    // 33554432 gives the 33554433 in the message.
    server.serve("/big.oqs", {{.body = std::string(changing::kBundleTextLimit + 1, ' '), .chunked = true}});
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/nul.oqs", "实验室同步包含有非法空字节，不是有效文本"},
        {"/latin.oqs", "实验室同步包必须为 UTF-8 编码"},
        {"/empty.oqs", "实验室同步包为空"},
        {"/bom.oqs", "实验室同步包内容为空"},
        {"/m.oqs", "仅支持实验室同步包（kind=lab-bundle），收到 kind=device-migration"},
        {"/huge.oqs", "实验室同步包过大（Content-Length 33554433，上限 33554432）"},
        {"/big.oqs", "实验室同步包过大（33554433 字节，上限 33554432）"},
        {"/missing", "拉取实验室同步包失败：HTTP 404 Not Found（" + server.url("/missing") + "）"},
    };
    for (const auto& [path, error] : cases) EXPECT_THAT(fetch(path), FailsWith(AppError::other(error))) << path;
    EXPECT_THAT(fetch("/cut.oqs"), FailsWith(IsError(AppError::Kind::Other, StartsWith("读取实验室同步包失败: "))));

    for (const auto& [url, error] : std::map<std::string, std::string>{
             {" \t", "同步地址不能为空"},
             {"ftp://host/x.oqs", "同步地址仅支持 http 或 https"},
         }) {
        EXPECT_THAT(fetch_lab_config({.url = url}), FailsWith(AppError::other(error)));
    }
    EXPECT_THAT(fetch_lab_config({.url = "not a url"}),
                FailsWith(IsError(AppError::Kind::Other, StartsWith("无效的同步地址: "))));
    auto capitals = server.url("/lab.oqs");
    capitals.replace(0, 4, "HTTP");
    server.serve("/lab.oqs", {{.body = lab_text()}});
    EXPECT_THAT(fetch_lab_config({.url = capitals}), Succeeds());
    // The complaint about the kind shows that the padded address was trimmed and fetched.
    EXPECT_THAT(fetch_lab_config({.url = " " + server.url("/m.oqs") + " "}),
                FailsWith(IsError(AppError::Kind::Other, StartsWith("仅支持实验室同步包"))));
}

TEST_F(LabFetch, AcceptsABodyOfExactlyTheLimitInChunksAndRemarksOnTheAddress) {
    auto text = lab_text();
    // Padding with newlines up to the limit keeps the package valid, and a body of exactly that
    // size still passes.
    text += std::string(changing::kBundleTextLimit - text.size(), '\n');
    server.serve("/download", {{.body = text, .chunked = true}});
    server.serve("/oqs-latest", {{.body = lab_text(), .headers = {{"ETag", "caf\xC3\xA9"}}}});
    const auto chunked = fetch("/download?x=1");
    ASSERT_THAT(chunked, Succeeds());
    EXPECT_EQ(chunked->content_length, changing::kBundleTextLimit);
    // The address is judged by its last path part without the query, and a name that does not fit
    // earns a warning, not an error.
    EXPECT_THAT(chunked->warnings, ElementsAre("URL 路径未以 .oqs 结尾（收到 download），已按正文内容校验"));
    const auto latest = fetch("/oqs-latest");
    ASSERT_THAT(latest, Succeeds());
    EXPECT_THAT(latest->warnings, IsEmpty());
    // A tag with characters outside ASCII is dropped, and the fetch succeeds without it.
    EXPECT_EQ(latest->etag, std::nullopt);
}

}  // namespace
}  // namespace orbiquill::synchronize
