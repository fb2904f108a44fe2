#include "support/loopback_server.h"

#include <httplib.h>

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
        auto& queued = responses[request.path];
        const auto canned = queued.empty() ? Response{.status = 404} : queued.front();
        if (queued.size() > 1) queued.erase(queued.begin());
        if (canned.hang) closing.wait(lock, [this] { return closed; });

        response.status = canned.status;
        response.set_content(canned.body, "application/octet-stream");
        if (!canned.location.empty()) response.set_header("Location", canned.location);
    }

    std::mutex mutex;
    std::condition_variable closing;
    bool closed = false;
    std::map<std::string, std::vector<Response>> responses;
    std::vector<std::string> requests;

    httplib::Server server;
    int port = 0;
    std::jthread listener;
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    auto& server = state_->server;
    server.Get(".*", std::bind_front(&State::answer, state_.get()));
    // Without the library's default, SO_REUSEPORT, two tests can never be given the same port.
    server.set_socket_options([](socket_t) {});
    state_->port = server.bind_to_any_port("127.0.0.1");
    state_->listener = std::jthread([&server] { server.listen_after_bind(); });
    if (!eventually([&server] { return server.is_running(); })) throw std::runtime_error("the server did not start");
}

LoopbackServer::~LoopbackServer() {
    {
        const std::lock_guard lock(state_->mutex);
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

}  // namespace orbiquill::test
