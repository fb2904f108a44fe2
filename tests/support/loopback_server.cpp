#include "support/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/recorders.h"

namespace orbiquill::test {

struct LoopbackServer::State {
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        requests.push_back(request.path);
        Request seen{.path = request.path};
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
            seen.headers.emplace(std::move(lower), value);
        }
        received.push_back(std::move(seen));
        auto& queued = responses[request.path];
        const auto canned = queued.empty() ? Response{.status = 404} : queued.front();
        // The last response is kept and repeats: with A and B queued, the requests get A, B, B and
        // so on. A path that was never served has an empty queue and answers 404.
        if (queued.size() > 1) queued.erase(queued.begin());
        // Waiting releases the mutex, so other requests are still answered while this one hangs.
        if (canned.hang) closing.wait(lock, [this] { return closed; });

        response.status = canned.status;
        if (!canned.location.empty()) response.set_header("Location", canned.location);
        for (const auto& [name, value] : canned.headers) response.set_header(name, value);
        if (canned.chunked) {
            // The body is copied into the provider, which runs after this method has returned. A
            // body of 10000 bytes goes out as 4096, 4096 and 1808, then done() ends the stream.
            response.set_chunked_content_provider(
                "application/octet-stream", [body = canned.body](std::size_t offset, httplib::DataSink& sink) {
                    constexpr std::size_t kPiece = 4096;
                    if (offset < body.size()) {
                        sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
                    } else {
                        sink.done();
                    }
                    return true;
                });
        } else if (canned.declared_length) {
            // The provider gives up after the body, which drops the connection with the rest of the length unsent.
            response.set_content_provider(
                *canned.declared_length, "application/octet-stream",
                [body = canned.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= body.size()) return false;
                    return sink.write(body.data() + offset, body.size() - offset);
                });
        } else {
            response.set_content(canned.body, "application/octet-stream");
        }
    }

    std::mutex mutex;
    std::condition_variable closing;
    bool closed = false;
    std::map<std::string, std::vector<Response>> responses;
    std::vector<std::string> requests;
    std::vector<Request> received;

    httplib::Server server;
    int port = 0;
    // Declared last so that it is destroyed first, which joins the thread while the server still
    // exists.
    std::jthread listener;
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    auto& server = state_->server;
    server.Get(".*", std::bind_front(&State::answer, state_.get()));
    // Without the library's default, SO_REUSEPORT, two tests can never be given the same port.
    server.set_socket_options([](socket_t) {});
    // The system picks a free port, and binding before the thread starts makes it known to url()
    // from the start.
    state_->port = server.bind_to_any_port("127.0.0.1");
    state_->listener = std::jthread([&server] { server.listen_after_bind(); });
    if (!eventually([&server] { return server.is_running(); })) throw std::runtime_error("the server did not start");
}

LoopbackServer::~LoopbackServer() {
    {
        const std::lock_guard lock(state_->mutex);
        // Set under the mutex, so a handler about to wait cannot miss it. Hanging handlers must be
        // released as well as the server stopped, since the listening thread ends only once its
        // handlers have.
        state_->closed = true;
    }
    state_->closing.notify_all();
    state_->server.stop();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

void LoopbackServer::serve(const std::string& path, std::vector<Response> responses) {
    const std::lock_guard lock(state_->mutex);
    state_->responses[path] = std::move(responses);
}

std::vector<std::string> LoopbackServer::requests() const {
    const std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<LoopbackServer::Request> LoopbackServer::received() const {
    const std::lock_guard lock(state_->mutex);
    return state_->received;
}

}  // namespace orbiquill::test
