/*
 * Runs each HTTP exchange on a libcurl handle of its own, so that two requests share no connection
 * or option, and the client itself carries nothing but its default time-out. send() sets the
 * handle up from the request and blocks in curl_easy_perform while collect() gathers the body. The
 * outcome is then sorted into a whole answer, an answer cut short, or a transport error. A status
 * such as 404 counts as an answer, so callers must look at the status themselves.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>

#include "net/url.h"

namespace orbiquill::net {
namespace {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl calls this once for each piece of the body, so the pieces are appended. Returning any
// number but size * count would make libcurl abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Failures after the status line came: the answer stands, without all of its body.
bool breaks_the_body(CURLcode code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_GOT_NOTHING;
}

}  // namespace

tl::expected<HttpClient, std::string> HttpClient::build(std::chrono::milliseconds timeout) {
    // A trial handle, freed at once: it shows early whether libcurl works, while send() makes its
    // own.
    if (!Handle(curl_easy_init(), curl_easy_cleanup))
        return tl::unexpected(std::string("libcurl cannot make a handle"));
    return HttpClient(timeout);
}

tl::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
    const Handle handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return tl::unexpected(std::string("libcurl cannot make a handle"));
    CURL* curl = handle.get();
    // Zero-filled, so that an empty first character after the transfer means that libcurl wrote no
    // message.
    std::array<char, CURL_ERROR_SIZE> reason{};
    HttpResponse response;

    const bool loopback = is_loopback(request.url);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // An address with a scheme outside this list makes the transfer fail, so plain http to another
    // machine ends as an error before anything is sent.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    // The empty string turns off proxies, also those named by environment variables such as
    // http_proxy. A proxy on another machine would take "localhost" for itself.
    if (loopback) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kGoogleUserAgent);
    // Keeps libcurl from using signals for its time-outs; signals belong to the whole process and
    // would disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Counts from the start of the transfer to the last byte of the body. libcurl takes 0 as no
    // limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(timeout_).count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Changes only the method's name in the request line. Whether a body goes along is decided
        // by POSTFIELDS below.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // libcurl keeps this pointer without copying the bytes, so the request must stay unchanged
        // until curl_easy_perform returns. The explicit size lets the body hold zero bytes, which
        // would otherwise end it.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST" || request.method == "PUT") {
        // Sends "Content-Length: 0", since some servers refuse a POST or PUT that states no
        // length.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }

    HeaderList headers(nullptr, curl_slist_free_all);
    const auto add_header = [&headers](const std::string& line) {
        // Appending to an empty list returns a new head, so ownership is let go before the call
        // and taken back from its result. The text is copied, so `line` may be a temporary.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
    add_header("Expect:");  // no wait for "100 Continue"
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(curl);
    // Stays 0 when no status line arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (code == CURLE_OK) return response;
    // A time-out after status 200 returns the part of the body that came, marked incomplete; a
    // time-out with status 0 is an error.
    if (status > 0 && breaks_the_body(code)) {
        response.complete = false;
        return response;
    }
    const std::string detail = reason.front() ? reason.data() : curl_easy_strerror(code);
    return tl::unexpected(fmt::format("{} ({})", detail, curl_easy_strerror(code)));
}

std::string_view reason_phrase(int status) {
    // Built at the first call and then kept. The views point at string literals, so a returned
    // phrase stays valid.
    static const std::map<int, std::string_view> phrases{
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
    const auto found = phrases.find(status);
    return found == phrases.end() ? std::string_view() : found->second;
}

std::string status_text(int status) {
    const auto phrase = reason_phrase(status);
    return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

}  // namespace orbiquill::net
