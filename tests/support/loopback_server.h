// An HTTP server on 127.0.0.1 that gives canned answers to GET requests, and 404 to other paths.
#pragma once

#include <memory>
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
    };

    LoopbackServer();
    ~LoopbackServer();

    std::string url(const std::string& path) const;

    // One response per request; the last is repeated.
    void serve(const std::string& path, std::vector<Response> responses);

    // The paths asked for, in order.
    std::vector<std::string> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orbiquill::test
