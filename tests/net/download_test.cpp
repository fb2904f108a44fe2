/*
 * Runs curl downloads against a scripted loopback server and checks redirects, retries, refused
 * protocols, the time limit and cancellation. The fixture gives each test its own server, target
 * path, stop source and fake clock, so retry waits and the limit are measured in fake time. A test
 * scripts the answers, starts the download, then examines the result, the file or the recorded
 * requests.
 */
#include "net/download.h"

#include <future>

#include "support/fake_clock.h"
#include "support/loopback_server.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::SizeIs;
using testing::StartsWith;

auto FailsToDownload(const std::string& url, const std::string& reason) {
    return FailsWith(IsError(AppError::Kind::Io, AllOf(StartsWith("下载失败 (" + url + "): "), HasSubstr(reason))));
}

class DownloadTest : public testing::Test {
protected:
    Result<> download(const std::string& from) { return net::download_with_curl(from, file, stop.get_token()); }

    // Waits until the server has recorded the request, so that a clock step or a stop made
    // afterwards meets a transfer already under way.
    std::future<Result<>> start_hanging_download() {
        server.serve("/file", {{.hang = true}});
        auto result = std::async(std::launch::async, [this] { return download(url); });
        EXPECT_TRUE(eventually([this] { return !server.requests().empty(); }));
        return result;
    }

    FakeClock clock;
    TempDir directory;
    // Neither parent folder exists beforehand, so a successful download has to create both.
    fs::path file = directory.path() / "new/folder/file";
    LoopbackServer server;
    std::string url = server.url("/file");
    std::stop_source stop;
};

TEST_F(DownloadTest, FollowsRedirectsAndRetriesABusyServer) {
    server.serve("/file", {{.status = 503, .body = "busy"}, {.status = 302, .location = "/real"}});
    server.serve("/real", {{.body = "content"}});

    ASSERT_THAT(download(url), Succeeds());
    EXPECT_EQ(file_content(file), "content");
    // The 503 costs one wait of two fake seconds; following the redirect adds none.
    EXPECT_EQ(clock.unix_seconds() - FakeClock::kStartSeconds, 2);
}

TEST_F(DownloadTest, GivesUpAtOnceOnAPermanentFailureAndAfterThreeRetriesOtherwise) {
    EXPECT_THAT(download(url), FailsToDownload(url, "404"));
    EXPECT_THAT(server.requests(), SizeIs(1));

    server.serve("/file", {{.status = 500}});
    EXPECT_THAT(download(url), FailsToDownload(url, "500"));
    // One request is left from the 404 above; the other four are the first try and its three
    // retries.
    EXPECT_THAT(server.requests(), SizeIs(1 + 4));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DownloadTest, SpeaksNothingButHttpsAwayFromLoopback) {
    server.serve("/file", {{.status = 302, .location = "file:///etc/passwd"}});
    // The loopback url may itself be fetched, but its redirect leads to a file: address. The error
    // still names the url first asked for.
    const std::string refused[] = {"http://example.invalid/x", "file:///etc/passwd", url};
    for (const auto& each : refused) EXPECT_THAT(download(each), FailsToDownload(each, "Protocol"));
}

TEST_F(DownloadTest, AHungServerIsGivenUpAtTheLimit) {
    auto result = start_hanging_download();
    clock.advance(net::kDownloadLimit);
    EXPECT_THAT(result.get(), FailsToDownload(url, "Timeout"));
}

TEST_F(DownloadTest, AStopEndsIt) {
    auto result = start_hanging_download();
    stop.request_stop();
    EXPECT_THAT(result.get(), FailsWith(AppError::task_cancelled(url)));
}

}  // namespace
}  // namespace orbiquill::test
