/*
 * Runs one HTTP server per API on a loopback port and answers from a single in-memory state. The
 * constructor registers the default handlers, starts the servers and then publishes their
 * addresses. A request is logged first, then answered by its script or, without one, by the first
 * handler that matches. One mutex guards state, scripts and log and stays held while a handler
 * runs, so handlers edit the state directly and must not call the public methods that lock.
 * Destruction wakes delayed answers, stops the servers and then joins their threads.
 */
#include "support/google_fake.h"

#include <httplib.h>
#include <sys/socket.h>
#include "support/google_fake_routes.h"

#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <regex>
#include <thread>

#include "overrides.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using Api = GoogleFake::Api;

struct ApiServer {
    Api api;
    const overrides::Address& address;
};

// The constructor starts one server for each row; for an Api without a row, base() throws.
const std::vector<ApiServer> kApis{{Api::OAuth, overrides::kGoogleOAuth},
                                   {Api::UserInfo, overrides::kGoogleUserInfo},
                                   {Api::ResourceManager, overrides::kCloudResourceManager},
                                   {Api::Billing, overrides::kCloudBilling},
                                   {Api::ServiceUsage, overrides::kServiceUsage},
                                   {Api::EarthEngine, overrides::kEarthEngine},
                                   {Api::CodeEditor, overrides::kCodeEditor}};

using google_fake::authorised;
using google_fake::body_of;
using google_fake::google_error;
using google_fake::reply;

// Closes the server's end of the connection that a request came in on, before anything is answered.
void drop_connection(const httplib::Request& request, int port) {
    // httplib does not hand the socket to a handler, so it is searched for among the process's
    // open descriptors. This relies on Linux's /proc.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename());
        sockaddr_in peer{}, own{};
        socklen_t size = sizeof peer;
        // Skips files, pipes, listening sockets and whatever else has no IPv4 peer.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) continue;
        // getpeername has overwritten the size, so it is set again for the second call.
        size = sizeof own;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0) continue;
        // The client may live in this same process, so both ports are compared. With the server on
        // 40001 and the client on 50002, the server's end has peer 50002 and own port 40001, while
        // the client's end has them the other way round. shutdown ends the connection but leaves
        // the descriptor open, since httplib still owns it and will close it.
        if (ntohs(peer.sin_port) == request.remote_port && ntohs(own.sin_port) == port) shutdown(fd, SHUT_RDWR);
    }
}

// The exact path is part of the key, without patterns: a search for organizations gives "2 POST
// /v1/organizations:search", as ResourceManager is the third enumerator, counted from 0. script()
// and answer() must both build their keys here, or scripts would not be found.
std::string route_key(Api api, const std::string& method, const std::string& path) {
    return std::to_string(static_cast<int>(api)) + ' ' + method + ' ' + path;
}

}  // namespace

namespace google_fake {

Json google_error(int code, const std::string& message, const std::string& status) {
    return {{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

void reply(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// Writes the 401 answer itself when the token is missing or no longer in `access_tokens`, so a
// handler only has to return on false. The token is what follows the 7 characters of "Bearer ".
bool authorised(GoogleFake::State& state, const httplib::Request& request, httplib::Response& response) {
    const auto header = request.get_header_value("Authorization");
    if (header.starts_with("Bearer ") && state.access_tokens.contains(header.substr(7))) return true;
    reply(response, 401, google_error(401, "Request had invalid authentication credentials.", "UNAUTHENTICATED"));
    return false;
}

// Malformed JSON gives a discarded value instead of an exception. Callers therefore test
// is_object() before they read a field.
Json body_of(const httplib::Request& request) {
    return Json::parse(request.body, nullptr, false);
}

}  // namespace google_fake

// The order of the members matters, as they are destroyed from last to first: the environment
// variables go, then the servers with their threads, and only then the state, scripts and mutex
// that a handler still running may use.
struct GoogleFake::Impl {
    using Handler = std::function<void(State&, const httplib::Request&, httplib::Response&)>;
    struct Endpoint {
        Api api;
        std::string method;
        std::regex path;
        Handler handler;
    };

    mutable std::mutex mutex;
    // Delayed answers wait on this, so that destruction can cut their delay short.
    std::condition_variable closing;
    bool closed = false;
    State state;
    std::map<std::string, std::vector<Script>> scripts;
    std::vector<Request> log;
    std::vector<Endpoint> endpoints;
    // Unlike `State::access_tokens`, this is not reduced by a revocation, so secrets() still lists
    // tokens that have stopped working.
    std::set<std::string> handed_out;

    // The listener is declared last so that it is joined first, while the server it runs still
    // exists.
    struct Server {
        Api api;
        httplib::Server http;
        int port = 0;
        std::jthread listener;
    };
    // A list, because the handlers and listener threads keep references to its elements, which
    // must not move when another server is added.
    std::list<Server> servers;
    std::list<ScopedEnv> variables;

    // Called on httplib's threads, for several servers at once. The mutex is held from the log
    // entry to the answer, except during a scripted delay, when the wait releases it and other
    // requests can be served.
    void answer(Server& server, const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        // Logged before any answer is chosen, so dropped and delayed requests appear too. The time
        // is taken under the lock, which keeps the log in order of time.
        Request logged{
            server.api, request.method, request.path, {}, {}, request.body, std::chrono::steady_clock::now()};
        const auto question = request.target.find('?');
        // For the target "/v1/projects?pageSize=2" this keeps "pageSize=2", still percent-encoded.
        if (question != std::string::npos) logged.query = request.target.substr(question + 1);
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            // std::tolower is undefined for negative values, which a plain char can have, hence
            // the cast to unsigned char.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // When a header is repeated, the last value replaces the earlier ones.
            logged.headers[lower] = value;
        }
        log.push_back(std::move(logged));

        auto scripted = scripts.find(route_key(server.api, request.method, request.path));
        if (scripted != scripts.end() && !scripted->second.empty()) {
            // A copy, since script() may replace the whole list while the wait below has released
            // the mutex.
            const auto canned = scripted->second.front();
            // The last answer stays in the list and is repeated. With answers A and B, three
            // requests get A, B and B. It is removed before the delay, so a request arriving
            // meanwhile already gets the next one.
            if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
            // True means that the fake is being destroyed, so the request is given up without its
            // scripted answer.
            if (closing.wait_for(lock, canned.delay, [this] { return closed; })) return;
            if (canned.drop) return drop_connection(request, server.port);
            // The default handler runs after the delay, so it sees changes made to the state in
            // the meantime.
            if (canned.status == 0) return answer_by_default(server, request, response);
            response.status = canned.status;
            if (canned.truncate) {
                const auto half = canned.body.substr(0, canned.body.size() / 2);
                // Announces the full length but supplies only half. For a body of 10 bytes, the
                // first call writes 5 and the second, at offset 5, returns false, which makes
                // httplib end the connection with 5 bytes outstanding.
                response.set_content_provider(canned.body.size(), "application/json",
                                              [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  if (offset < half.size()) sink.write(half.data(), half.size());
                                                  return offset < half.size();
                                              });
            } else {
                response.set_content(canned.body, "application/json");
            }
            return;
        }
        answer_by_default(server, request, response);
    }

    // Needs the mutex held by the caller, because the handler gets a reference to the live state.
    // Endpoints are tried in the order of registration and the pattern must match the whole path,
    // so a specific route has to be added before a broader one that also covers it.
    void answer_by_default(Server& server, const httplib::Request& request, httplib::Response& response) {
        for (const auto& endpoint : endpoints) {
            if (endpoint.api == server.api && endpoint.method == request.method &&
                std::regex_match(request.path, endpoint.path)) {
                return endpoint.handler(state, request, response);
            }
        }
        reply(response, 404, google_error(404, "no such route in the fake", "NOT_FOUND"));
    }

    void add_default_endpoints();
};

void GoogleFake::Impl::add_default_endpoints() {
    // Paths are regular expressions here, so a literal dot or bracket in a new route needs
    // escaping.
    const auto add = [this](Api api, std::string method, std::string path, Handler handler) {
        endpoints.push_back({api, std::move(method), std::regex(std::move(path)), std::move(handler)});
    };

    add(Api::OAuth, "POST", "/token",
        [this](State& state, const httplib::Request& request, httplib::Response& response) {
            httplib::Params form;
            httplib::detail::parse_query_text(request.body, form);
            const auto field = [&form](const char* name) {
                const auto found = form.find(name);
                return found == form.end() ? std::string() : found->second;
            };
            // Client id, secret and refresh token must all match the current state. A test can
            // thus end a sign-in by erasing the refresh token through change().
            if (field("grant_type") != "refresh_token" || field("client_id") != state.client_id ||
                field("client_secret") != state.client_secret ||
                !state.refresh_tokens.contains(field("refresh_token"))) {
                return reply(response, 400, {{"error", "invalid_grant"}, {"error_description", "Bad Request"}});
            }
            // The counter goes up first, so the first token carries the number 1 and no two tokens
            // of one fake are equal. Earlier tokens stay valid.
            const auto token = "ya29.a0FakeAccessToken" + std::to_string(++state.issued) + "xXxXxXxXxXxX";
            state.access_tokens.insert(token);
            handed_out.insert(token);
            Json answer{{"access_token", token}};
            // With `expires_in` unset the field is left out altogether, not sent as null.
            if (state.expires_in) answer["expires_in"] = *state.expires_in;
            answer["scope"] = "openid https://www.googleapis.com/auth/cloud-platform";
            answer["token_type"] = "Bearer";
            reply(response, 200, answer);
        });
    add(Api::OAuth, "POST", "/revoke", [](State& state, const httplib::Request& request, httplib::Response& response) {
        httplib::Params form;
        httplib::detail::parse_query_text(request.body, form);
        const auto token = form.find("token");
        // Either kind of token is accepted, and erase returns 0 for an unknown one, so revoking
        // the same token twice gives 400 the second time.
        if (token == form.end() ||
            (!state.refresh_tokens.erase(token->second) && !state.access_tokens.erase(token->second))) {
            return reply(response, 400,
                         {{"error", "invalid_token"}, {"error_description", "Token expired or revoked"}});
        }
        // All access tokens end, whichever kind was sent. After an access token was revoked, the
        // refresh tokens remain and can still be exchanged.
        state.access_tokens.clear();
        reply(response, 200, Json::object());
    });
    add(Api::UserInfo, "GET", "/oauth2/v3/userinfo",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            reply(response, 200,
                  {{"sub", "104857600000000000001"},
                   {"name", state.name},
                   {"email", state.email},
                   {"email_verified", true}});
        });
    add(Api::ResourceManager, "POST", "/v1/organizations:search",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto body = body_of(request);
            const std::size_t size = body.is_object() ? body.value("pageSize", 50) : 50;
            // The page token is "page-" and the index of the next item, so dropping 5 characters
            // from "page-50" leaves 50.
            const std::size_t from = body.is_object() && body.contains("pageToken")
                                         ? std::stoul(body.at("pageToken").get<std::string>().substr(5))
                                         : 0;
            Json page{{"organizations", Json::array()}};
            for (std::size_t i = from; i < std::min(from + size, state.organizations.size()); ++i) {
                const auto& organization = state.organizations[i];
                page["organizations"].push_back(
                    {{"name", "organizations/" + organization.id},
                     {"displayName", organization.display_name},
                     {"owner", {{"directoryCustomerId", organization.directory_customer_id}}},
                     {"creationTime", "2021-03-04T05:06:07.000Z"},
                     {"lifecycleState", "ACTIVE"}});
            }
            // With 120 organizations and a page size of 50, the pages start at 0, 50 and 100. The
            // first two name a next page; the third does not, as 150 is past the end. Exactly 100
            // organizations give two pages and no empty third one.
            if (from + size < state.organizations.size()) page["nextPageToken"] = "page-" + std::to_string(from + size);
            reply(response, 200, page);
        });
    add(Api::ResourceManager, "POST", R"(/v3/organizations/[^/]+:testIamPermissions)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            // Takes what lies between the prefix and the colon: in
            // "/v3/organizations/101:testIamPermissions" the prefix has 18 characters and the
            // colon is at 21, which leaves the 3 characters "101".
            const auto id = request.path.substr(std::string("/v3/organizations/").size(),
                                                request.path.find(':') - std::string("/v3/organizations/").size());
            const auto organization = std::ranges::find(state.organizations, id, &Organization::id);
            if (organization == state.organizations.end()) {
                // An unknown organization gets 403, the same as one that the caller may not see,
                // rather than 404.
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            }
            // Holds the requested permissions that the account has, in the order of the request.
            // If it has none, the answer is still 200, with an empty array.
            Json granted = Json::array();
            const auto body = body_of(request);
            if (body.is_object() && body.contains("permissions")) {
                for (const auto& permission : body.at("permissions")) {
                    if (organization->permissions.contains(permission.get<std::string>()))
                        granted.push_back(permission);
                }
            }
            reply(response, 200, {{"permissions", granted}});
        });
    // Both groups take the same `add`, so their endpoints come after those above and are tried
    // later.
    google_fake::add_cloud_project_routes(add);
    google_fake::add_earth_engine_task_routes(add);
}

GoogleFake::GoogleFake() : impl_(std::make_unique<Impl>()) {
    impl_->add_default_endpoints();
    for (const auto& api : kApis) {
        auto& server = impl_->servers.emplace_back();
        server.api = api.api;
        // Every method and path leads to answer(), so requests to unknown routes are logged as
        // well and get the fake's own 404.
        const auto handler = [this, &server](const httplib::Request& request, httplib::Response& response) {
            impl_->answer(server, request, response);
        };
        server.http.Get(".*", handler);
        server.http.Post(".*", handler);
        server.http.Put(".*", handler);
        server.http.Patch(".*", handler);
        server.http.Delete(".*", handler);
        // Replaces httplib's default options, which allow an address or port to be reused, so that
        // each server has its port to itself.
        server.http.set_socket_options([](socket_t) {});
        // Binding comes before the listener thread starts, so the port is already known when
        // base() needs it.
        server.port = server.http.bind_to_any_port("127.0.0.1");
        server.listener = std::jthread([&server] { server.http.listen_after_bind(); });
        // stop() has no effect on a server that is not running yet, so the constructor waits here;
        // otherwise a quick destruction could join a listener that never ends.
        if (!eventually([&server] { return server.http.is_running(); })) throw std::runtime_error("no fake server");
        impl_->variables.emplace_back(api.address.variable, base(api.api));
    }
}

// The flag is set under the mutex so that a delayed answer cannot miss it between its check and
// its wait. The inner block then frees the mutex, which a woken answer must take again before it
// can return. The threads are joined afterwards, when `impl_` is destroyed.
GoogleFake::~GoogleFake() {
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->closed = true;
    }
    impl_->closing.notify_all();
    for (auto& server : impl_->servers) server.http.stop();
}

// Takes no lock, as the list of servers does not change once the constructor is done.
std::string GoogleFake::base(Api api) const {
    for (const auto& server : impl_->servers) {
        if (server.api == api) return "http://127.0.0.1:" + std::to_string(server.port);
    }
    throw std::logic_error("no server for this API");
}

// Replaces whatever is left of an earlier script for the route. An empty list brings the default
// handler back.
void GoogleFake::script(Api api, const std::string& method, const std::string& path, std::vector<Script> answers) {
    const std::lock_guard lock(impl_->mutex);
    impl_->scripts[route_key(api, method, path)] = std::move(answers);
}

// Returns a copy, so later requests do not alter it; changes have to go through change().
GoogleFake::State GoogleFake::state() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

// The edit runs under the mutex, so no request sees it half done. It must not call state(),
// requests() or script(), which would lock the same mutex again.
void GoogleFake::change(const std::function<void(State&)>& edit) {
    const std::lock_guard lock(impl_->mutex);
    edit(impl_->state);
}

std::vector<GoogleFake::Request> GoogleFake::requests() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

// Filters the copy made by the other overload, which does the locking. The path is compared
// without its query.
std::vector<GoogleFake::Request> GoogleFake::requests(Api api, const std::string& path) const {
    std::vector<Request> matching;
    for (auto& request : requests()) {
        if (request.api == api && request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

// Works on a copy of the state, so the three values belong together. The refresh token is the
// first in sorted order, not the first added.
std::string GoogleFake::adc_json(const std::optional<std::string>& account) const {
    const auto current = state();
    if (current.refresh_tokens.empty()) throw std::logic_error("the fake holds no refresh token");
    Json adc{{"client_id", current.client_id},
             {"client_secret", current.client_secret},
             {"refresh_token", *current.refresh_tokens.begin()},
             {"type", "authorized_user"}};
    if (account) adc["account"] = *account;
    return adc.dump(2);
}

std::vector<std::string> GoogleFake::secrets() const {
    const std::lock_guard lock(impl_->mutex);
    std::vector<std::string> all{impl_->state.client_secret};
    all.insert(all.end(), impl_->state.refresh_tokens.begin(), impl_->state.refresh_tokens.end());
    all.insert(all.end(), impl_->handed_out.begin(), impl_->handed_out.end());
    return all;
}

// This table is data for checks only: requests are matched against `endpoints`. A new route
// therefore needs a handler as well as a row here, where "{id}" stands for what a handler's
// pattern writes as "[^/]+".
const std::vector<GoogleFake::Route>& GoogleFake::default_routes() {
    static const std::vector<Route> routes{
        {Api::OAuth, "POST", "/token", "", {}, nullptr},
        {Api::OAuth, "POST", "/revoke", "", {}, nullptr},
        {Api::UserInfo, "GET", "/oauth2/v3/userinfo", "", {}, nullptr},
        {Api::ResourceManager,
         "POST",
         "/v1/organizations:search",
         "cloudresourcemanager_v1.json",
         {},
         Json{{"pageSize", 50}, {"pageToken", "page-50"}}},
        {Api::ResourceManager,
         "POST",
         "/v3/organizations/{id}:testIamPermissions",
         "cloudresourcemanager_v3.json",
         {},
         Json{{"permissions", {"resourcemanager.projects.create"}}}},
        {Api::ResourceManager,
         "GET",
         "/v1/projects",
         "cloudresourcemanager_v1.json",
         {"pageSize", "pageToken"},
         nullptr},
        {Api::ResourceManager, "GET", "/v3/organizations:search", "cloudresourcemanager_v3.json", {}, nullptr},
        {Api::ResourceManager,
         "POST",
         "/v3/projects",
         "cloudresourcemanager_v3.json",
         {},
         Json{{"projectId", "oq-route-01"},
              {"displayName", "Route check"},
              {"labels", {{"orbiquill-purpose", "noncommercial"}}},
              {"parent", "organizations/101"}}},
        {Api::ResourceManager, "GET", "/v3/operations/{id}", "cloudresourcemanager_v3.json", {}, nullptr},
        {Api::ResourceManager, "GET", "/v3/projects/{id}", "cloudresourcemanager_v3.json", {}, nullptr},
        {Api::ResourceManager,
         "POST",
         "/v3/projects/{id}:getIamPolicy",
         "cloudresourcemanager_v3.json",
         {},
         Json::object()},
        {Api::ResourceManager,
         "POST",
         "/v3/projects/{id}:setIamPolicy",
         "cloudresourcemanager_v3.json",
         {},
         Json{{"policy",
               {{"etag", "etag-1"},
                {"bindings", {{{"role", "roles/earthengine.writer"}, {"members", {"user:a@example.org"}}}}}}}}},
        {Api::ServiceUsage,
         "POST",
         "/v1/projects/{id}/services:batchEnable",
         "serviceusage_v1.json",
         {},
         Json{{"serviceIds", {"earthengine.googleapis.com"}}}},
        {Api::ServiceUsage, "GET", "/v1/operations/{id}", "serviceusage_v1.json", {}, nullptr},
        {Api::ServiceUsage, "GET", "/v1/projects/{id}/services/{service}", "serviceusage_v1.json", {}, nullptr},
        {Api::Billing, "GET", "/v1/billingAccounts", "cloudbilling_v1.json", {"pageSize", "pageToken"}, nullptr},
        {Api::Billing, "GET", "/v1/billingAccounts/{id}", "cloudbilling_v1.json", {}, nullptr},
        {Api::Billing, "GET", "/v1/projects/{id}/billingInfo", "cloudbilling_v1.json", {}, nullptr},
        {Api::Billing,
         "PUT",
         "/v1/projects/{id}/billingInfo",
         "cloudbilling_v1.json",
         {},
         Json{{"billingAccountName", "billingAccounts/101"}}},
        {Api::EarthEngine, "GET", "/v1/projects/{id}/config", "", {}, nullptr},
        {Api::EarthEngine, "GET", "/v1/projects/{id}/operations", "", {"pageSize", "pageToken"}, nullptr},
        {Api::ResourceManager, "DELETE", "/v3/projects/{id}", "cloudresourcemanager_v3.json", {}, nullptr},
    };
    return routes;
}

}  // namespace orbiquill::test
