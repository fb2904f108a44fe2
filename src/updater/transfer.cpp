/*
 * Fetches a package with one blocking curl transfer and returns its bytes. download_package sets
 * up the handle and passes a Receiver to curl, which calls back into it on the same thread: write
 * collects the body and reports progress, must_abort ends the transfer on a stop request or a
 * passed deadline. The callbacks can only make curl give up, so the Receiver's state and the stop
 * token are read afterwards to choose the error.
 */
#include "updater/transfer.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>

#include "identity.h"
#include "net/download.h"
#include "net/url.h"
#include "runtime/deadline.h"

namespace orbiquill::updater {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

// curl holds a plain pointer to this object during the transfer, and `progress` is a reference to
// the caller's, so neither may move or go away before curl_easy_perform returns.
struct Receiver {
    const TransferProgress& progress;
    CURL* handle;
    std::stop_token stop;
    Deadline deadline{net::kDownloadLimit};
    std::string bytes;
    bool started = false;
    bool too_large = false;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
        auto& receiver = *static_cast<Receiver*>(self);
        const std::size_t length = size * count;
        // The headers have been read by the first body chunk, so the length can be asked for now.
        // curl gives -1 when the server sent none, which is passed on as nullopt.
        if (!receiver.started) {
            receiver.started = true;
            curl_off_t total = -1;
            curl_easy_getinfo(receiver.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            if (receiver.progress.started)
                receiver.progress.started(total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
        }
        // Checked before appending, so `bytes` never grows past the limit; exactly 1 << 30 bytes
        // still pass. Returning less than `length` makes curl fail with a write error.
        if (receiver.bytes.size() + length > kMaxPackageBytes) {
            receiver.too_large = true;
            return 0;
        }
        receiver.bytes.append(data, length);
        if (receiver.progress.chunk) receiver.progress.chunk(length);
        return length;
    }

    // A nonzero result aborts. curl also calls this while no data arrives, so a stalled transfer
    // can still be cancelled.
    static int must_abort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto& receiver = *static_cast<const Receiver*>(self);
        return receiver.stop.stop_requested() || receiver.deadline.passed();
    }
};

}  // namespace

Result<std::string> download_package(const std::string& url, const TransferProgress& progress, std::stop_token stop) {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) return fail(AppError::io(fmt::format("启动 curl 失败: {}", curl_easy_strerror(ready))));
    if (!net::is_https(url) && !net::is_loopback(url))
        return fail(AppError::config("更新包地址必须是 https 地址或本机回环地址"));

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    std::array<char, CURL_ERROR_SIZE> error{};
    Receiver receiver{.progress = progress, .handle = handle.get(), .stop = stop};
    const bool loopback = net::is_loopback(url);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    // Redirects have a list of their own: an https address that redirects to plain http fails
    // instead of being followed.
    curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
    if (loopback) curl_easy_setopt(handle.get(), CURLOPT_PROXY, "");
    const auto agent = fmt::format("Orbiquill/{}", kAppVersion);
    curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
    // Makes a status of 400 or above an error, so that an error page is not returned as a package.
    curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for timeouts, which does not work well in a program with
    // several threads.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Together with the next option: under 1 byte per second for 60 seconds ends the transfer. A
    // slow but moving one is bounded by the Receiver's deadline instead.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Receiver::write);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &receiver);
    // The progress callback is off by default; without this line must_abort would not run, and
    // stop requests and the deadline would go unnoticed.
    curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &Receiver::must_abort);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &receiver);

    const CURLcode code = curl_easy_perform(handle.get());
    if (code == CURLE_OK) {
        // An empty body may never reach write, so its length is reported here.
        if (!receiver.started && progress.started) progress.started(0);
        return std::move(receiver.bytes);
    }
    // curl reports a stop and a passed deadline with the same code, so the token is asked first. A
    // passed deadline falls through to the general message below.
    if (stop.stop_requested()) return fail(AppError::task_cancelled(url));
    if (receiver.too_large) return fail(AppError::io("更新包过大"));
    const std::string reason = error.front() ? error.data() : curl_easy_strerror(code);
    return fail(AppError::io(fmt::format("下载更新包失败 ({}): {}", url, reason)));
}

}  // namespace orbiquill::updater
