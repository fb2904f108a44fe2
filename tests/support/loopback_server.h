// An HTTP server on 127.0.0.1 that gives canned answers to GET requests, and 404 to other paths. An answer may carry
// headers of its own, come in chunks, or end the connection part of the way through its body.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiquill::test {

class LoopbackServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string location;
        bool hang = false;  // no answer for as long as the server lives
        std::vector<std::pair<std::string, std::string>> headers;
        bool chunked = false;  // the body in pieces of at most 4 KiB, without a Content-Length
        // Declares this Content-Length, sends the body (which may be shorter) and ends the connection there.
        std::optional<std::size_t> declared_length;
    };

    struct Request {
        std::string path;
        std::multimap<std::string, std::string> headers;  // names in lower case
    };

    LoopbackServer();
    ~LoopbackServer();

    std::string url(const std::string& path) const;

    // One response per request; the last is repeated.
    void serve(const std::string& path, std::vector<Response> responses);

    // The paths asked for, in order.
    std::vector<std::string> requests() const;
    // The requests with their headers, in order.
    std::vector<Request> received() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orbiquill::test
