/*
 * Fetches a document by GET, with a new Hop for each address. checked_get runs a Hop and returns
 * its answer, unless that is a redirect with a Location: then it resolves the next address, asks
 * redirect_rule and goes round again. Within a Hop, libcurl drives the callbacks: header lines
 * fill the status and decide whether the body is read, body pieces are gathered up to the limit,
 * and the progress callback enforces the deadlines. Callbacks that end a transfer set stopped_ or
 * abort_reason_, by which perform tells a chosen stop from a failure.
 */
#include "net/checked_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "net/url.h"
#include "net/url_parts.h"
#include "runtime/deadline.h"
#include "util/text.h"

namespace orbiquill::net {
namespace {

// 300 and 304 are not followed: such an answer goes back to the caller even if it has a Location.
constexpr std::array<long, 5> kRedirectStatuses{301, 302, 303, 307, 308};

// One request of the exchange, on a handle of its own.
class Hop {
public:
    // libcurl copies the string options but keeps the pointers to the header list, error_ and
    // this, so the list must outlive the transfer and the Hop must not move.
    Hop(const CheckedGet& request, const std::string& url, curl_slist* headers)
        : request_(request), connect_(request.connect_limit) {
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        if (is_loopback(url)) set(CURLOPT_PROXY, "");
        set(CURLOPT_USERAGENT, request.user_agent.c_str());
        set(CURLOPT_HTTPHEADER, headers);
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, error_.data());
        set(CURLOPT_HEADERFUNCTION, &Hop::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Hop::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_PREREQFUNCTION, &Hop::on_connected);
        set(CURLOPT_PREREQDATA, this);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
        set(CURLOPT_XFERINFODATA, this);
    }

    // Moves the collected parts out, so a Hop serves one call. When header or take stops the
    // transfer, libcurl reports an error, but stopped_ makes it an answer: a 404 comes back with
    // its status and headers and no body.
    tl::expected<CheckedAnswer, CheckedGetFailure> perform(const std::string& url) {
        const CURLcode code = curl_easy_perform(handle_.get());
        if (code != CURLE_OK && !stopped_) {
            // The deadline's own text comes first, as libcurl knows only that a callback aborted;
            // then its detailed message, then the general text for the code.
            std::string reason = !abort_reason_.empty() ? abort_reason_
                                 : error_.front()       ? std::string(error_.data())
                                                        : std::string(curl_easy_strerror(code));
            return tl::unexpected(CheckedGetFailure{head_done_, std::move(reason)});
        }
        answer_.final_url = url;
        answer_.status = status_;
        answer_.headers = std::move(headers_);
        answer_.declared_length = declared_length_;
        answer_.body = std::move(body_);
        return std::move(answer_);
    }

    // The Location of a redirect answer, as received.
    static std::optional<std::string> redirect_target(const CheckedAnswer& answer) {
        if (std::ranges::count(kRedirectStatuses, answer.status) == 0) return std::nullopt;
        const auto found = answer.headers.find("location");
        if (found == answer.headers.end()) return std::nullopt;
        return found->second;
    }

private:
    template <class Value>
    void set(CURLoption option, Value value) {
        // The value passes through C varargs unconverted, so numeric options need a long (0L, not
        // 0).
        curl_easy_setopt(handle_.get(), option, value);
    }

    // libcurl passes an item size of 1, so the third parameter is the byte count; returning
    // anything else ends the transfer.
    static std::size_t on_header(char* data, std::size_t, std::size_t size, void* self) {
        return static_cast<Hop*>(self)->header(std::string_view(data, size)) ? size : 0;
    }
    static std::size_t on_body(char* data, std::size_t, std::size_t size, void* self) {
        return static_cast<Hop*>(self)->take(std::string_view(data, size)) ? size : 0;
    }
    // Called when the connection is up and before the request is sent; from then on the connect
    // limit no longer applies.
    static int on_connected(void* self, char*, char*, int, int) {
        static_cast<Hop*>(self)->connected_ = true;
        return CURL_PREREQFUNC_OK;
    }
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Hop*>(self)->overdue() ? 1 : 0;
    }

    bool header(std::string_view line) {
        // A new status line starts a new head, so fields of an interim answer such as 103 are
        // dropped. In "HTTP/1.1 404 Not Found" the three characters after the first space give
        // 404.
        if (line.starts_with("HTTP/")) {
            headers_.clear();
            declared_length_.reset();
            const auto space = line.find(' ');
            status_ = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            return true;
        }
        if (line == "\r\n" || line == "\n") {
            // Another head follows a 1xx, so the wait for the answer goes on and nothing is
            // decided about the body.
            if (status_ >= 100 && status_ < 200) return true;
            head_done_ = true;
            body_deadline_.emplace(request_.answer_limit);
            // With max_body 1000, a 200 that declares 1000 bytes is read and one that declares
            // 1001 is stopped here; without a declared length, take enforces the limit.
            const bool wanted =
                status_ >= 200 && status_ < 300 && !(declared_length_ && *declared_length_ > request_.max_body);
            if (!wanted) stopped_ = true;
            return wanted;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        auto name = text::to_ascii_lower(line.substr(0, colon));
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (name == "content-length") {
            const std::string digits(text::trim(value));
            // At most 19 digits are accepted: even 9999999999999999999 fits in 64 bits, so stoull
            // cannot throw.
            if (!digits.empty() && std::ranges::all_of(digits, text::is_ascii_digit) && digits.size() < 20) {
                declared_length_ = std::stoull(digits);
            }
        }
        headers_.emplace(std::move(name), std::string(value));
        return true;
    }

    bool take(std::string_view piece) {
        // The piece that goes over the limit ends the transfer, so body_ holds at most max_body
        // bytes here. With max_body 10 and 8 bytes held, room is 3: a piece of 5 leaves 11 bytes,
        // and the extra byte tells the caller that the document is too long.
        const auto room = request_.max_body + 1 - body_.size();
        body_.append(piece.substr(0, std::min(room, piece.size())));
        if (body_.size() <= request_.max_body) return true;
        stopped_ = true;
        return false;
    }

    bool overdue() {
        // The connect and answer limits both run from the Hop's construction, the body's from the
        // end of the head. With the defaults, the connection must be up within 20 s and the head
        // complete within 60 s; the body then gets 60 s of its own.
        if (!connected_ && connect_.passed()) {
            abort_reason_ = "connection timed out";
        } else if (!head_done_ && answer_deadline_.passed()) {
            abort_reason_ = "operation timed out waiting for the answer";
        } else if (body_deadline_ && body_deadline_->passed()) {
            abort_reason_ = "operation timed out reading the body";
        }
        return !abort_reason_.empty();
    }

    const CheckedGet& request_;
    Deadline connect_;
    Deadline answer_deadline_{request_.answer_limit};
    std::optional<Deadline> body_deadline_;
    bool connected_ = false;
    bool head_done_ = false;
    bool stopped_ = false;  // we chose not to read (more of) the body
    long status_ = 0;
    std::multimap<std::string, std::string> headers_;
    std::optional<std::uint64_t> declared_length_;
    std::string body_;
    std::string abort_reason_;
    CheckedAnswer answer_;
    std::array<char, CURL_ERROR_SIZE> error_{};
    // Declared last and so destroyed first: the handle is cleaned up while the members it points
    // to still exist.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_{curl_easy_init(), curl_easy_cleanup};
};

}  // namespace

tl::expected<CheckedAnswer, CheckedGetFailure> checked_get(const CheckedGet& request) {
    // Run once per process and its result kept; a libcurl that could not be loaded fails here,
    // before a Hop is built.
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) return tl::unexpected(CheckedGetFailure{false, curl_easy_strerror(started)});
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    // No compression is asked for, and no "Expect" or default "Accept" beyond curl's own.
    for (const auto& [name, value] : request.headers) {
        headers.reset(curl_slist_append(headers.release(), fmt::format("{}: {}", name, value).c_str()));
    }

    // The last entry is the address being fetched. The loop counts nothing itself, so
    // redirect_rule has to end a circle of redirects.
    std::vector<std::string> requested{request.url};
    for (;;) {
        Hop hop(request, requested.back(), headers.get());
        auto answer = hop.perform(requested.back());
        if (!answer) return answer;
        const auto target = Hop::redirect_target(*answer);
        if (!target) return answer;
        const auto next = resolve_url(requested.back(), *target);
        if (!next) {
            return tl::unexpected(CheckedGetFailure{false, fmt::format("invalid redirect address: {}", next.error())});
        }
        std::string next_url = next->url;
        if (const auto refused = request.redirect_rule(next_url, requested)) {
            return tl::unexpected(
                CheckedGetFailure{false, fmt::format("error following redirect to {}: {}", next_url, *refused)});
        }
        requested.push_back(std::move(next_url));
    }
}

// The number is kept either way: 404 gives "404 Not Found", 599 gives "599 <unknown status code>".
std::string status_reason(long status) {
    static const std::map<long, const char*> kReasons{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    const auto found = kReasons.find(status);
    return fmt::format("{} {}", status, found == kReasons.end() ? "<unknown status code>" : found->second);
}

}  // namespace orbiquill::net
