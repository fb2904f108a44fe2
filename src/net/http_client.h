// The blocking HTTP client of the Google features, on libcurl: one whole-request time-out chosen by the caller, the
// user agent "Orbiquill/0.1", https only except to this computer, no redirects. Nothing it sends or receives is
// logged.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace orbiquill::net {

inline constexpr const char* kGoogleUserAgent = "Orbiquill/0.1";

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::optional<std::chrono::milliseconds> timeout;  // instead of the client's, for this request only
};

struct HttpResponse {
    int status = 0;
    std::string body;
    bool complete = true;  // false when the connection broke while the body came
};

class HttpClient {
public:
    // Fails with libcurl's reason when it cannot make a handle.
    [[nodiscard]] static tl::expected<HttpClient, std::string> build(std::chrono::milliseconds timeout);

    // Fails, with the transport's reason, when no answer came: a malformed address, a refused connection, a time-out.
    [[nodiscard]] tl::expected<HttpResponse, std::string> send(const HttpRequest& request) const;

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    explicit HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    std::chrono::milliseconds timeout_;
};

// The standard reason phrase of a status, or empty.
std::string_view reason_phrase(int status);

// "400 Bad Request", or "599 <unknown status code>".
std::string status_text(int status);

}  // namespace orbiquill::net
