/*
 * Downloads a URL to a file and retries failures that may pass. download_with_curl makes the
 * parent directory, builds one Transfer and calls save_as up to four times: the first try and
 * three retries, with a pause before each retry. The attempts share the Transfer's handle, stop
 * token and single deadline. If none succeeds, the partial file is removed and the stop token
 * decides whether the result is a cancellation or an error.
 */
#include "net/download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "identity.h"
#include "net/url.h"
#include "runtime/deadline.h"

namespace orbiquill::net {
namespace {

constexpr int kRetries = 3;
constexpr std::chrono::seconds kRetryDelay{2};
constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;
constexpr std::array<long, 6> kTransientStatuses{408, 429, 500, 502, 503, 504};

struct TransferFailure {
    std::string reason;
    bool transient = false;
};

class Transfer {
public:
    Transfer(const std::string& url, std::stop_token stop) : stop_(std::move(stop)) {
        // Only a loopback address may use plain http; any other must be https.
        const bool loopback = is_loopback(url);
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
        if (loopback) set(CURLOPT_PROXY, "");
        set(CURLOPT_USERAGENT, fmt::format("Orbiquill/{}", kAppVersion).c_str());
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirects);
        set(CURLOPT_FAILONERROR, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        set(CURLOPT_ERRORBUFFER, error_.data());
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::must_abort);
        set(CURLOPT_XFERINFODATA, this);
    }

    // Opening with "wb" truncates the file, so a retry starts again from the first byte.
    tl::expected<void, TransferFailure> save_as(const fs::path& destination) {
        std::FILE* file = std::fopen(destination.c_str(), "wb");
        if (!file) return file_failure();
        set(CURLOPT_WRITEDATA, file);
        const CURLcode code = curl_easy_perform(handle_.get());
        // Closed before the result is judged: buffered bytes may be written only now, so a full
        // disk can show here after a transfer that libcurl calls successful.
        if (std::fclose(file) != 0) return file_failure();
        if (code != CURLE_OK) return tl::unexpected(describe(code));
        return {};
    }

private:
    template <class Value>
    void set(CURLoption option, Value value) {
        curl_easy_setopt(handle_.get(), option, value);
    }

    static int must_abort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto& transfer = *static_cast<const Transfer*>(self);
        return transfer.stop_.stop_requested() || transfer.deadline_.passed();
    }

    static tl::unexpected<TransferFailure> file_failure() {
        return tl::unexpected(TransferFailure{last_system_error().value().message()});
    }

    // An abort by must_abort reads as a timeout but is not transient, since a passed deadline or a
    // requested stop would end the next attempt too. libcurl's own timeouts, for connecting or for
    // a stall of 60 s, are retried, as are the listed statuses: 503 is, 404 is not.
    TransferFailure describe(CURLcode code) const {
        if (code == CURLE_ABORTED_BY_CALLBACK) return {curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)};
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        return {.reason = error_.front() ? error_.data() : curl_easy_strerror(code),
                .transient = code == CURLE_OPERATION_TIMEDOUT || std::ranges::count(kTransientStatuses, status) > 0};
    }

    std::stop_token stop_;
    Deadline deadline_{kDownloadLimit};
    std::array<char, CURL_ERROR_SIZE> error_{};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_{curl_easy_init(), curl_easy_cleanup};
};

}  // namespace

Result<> download_with_curl(const std::string& url, const fs::path& destination, std::stop_token stop) {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (destination.has_parent_path()) {
        OQ_TRY(ensure_directory(destination.parent_path()).map_error(AppError::from_io_error));
    }
    if (started != CURLE_OK) return fail(AppError::io(fmt::format("启动 curl 失败: {}", curl_easy_strerror(started))));

    Transfer transfer(url, stop);
    auto saved = transfer.save_as(destination);
    for (int retry = 0; retry < kRetries && !saved && saved.error().transient; ++retry) {
        if (!current_clock().sleep_for(kRetryDelay, stop)) break;
        saved = transfer.save_as(destination);
    }
    // Success is checked before the stop token, so a file completed just as a stop arrives is
    // kept.
    if (saved) return {};

    std::error_code ignored;
    fs::remove(destination, ignored);
    if (stop.stop_requested()) return fail(AppError::task_cancelled(url));
    return fail(AppError::io(fmt::format("下载失败 ({}): {}", url, saved.error().reason)));
}

}  // namespace orbiquill::net
