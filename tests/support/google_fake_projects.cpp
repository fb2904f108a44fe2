// The Google fake's Cloud project model: Resource Manager projects, their operations and IAM policies, Service Usage,
// Cloud Billing and the Earth Engine configuration.
#include <regex>

#include "support/google_fake_routes.h"

namespace orbiquill::test {

using Api = GoogleFake::Api;

// Returns a pointer to the stored element, so handlers change the project itself through it; null
// means that no project has the id. Work that runs later keeps the id instead and searches again.
GoogleFake::Project* GoogleFake::State::project(const std::string& id) {
    const auto found = std::ranges::find(projects, id, &Project::id);
    return found == projects.end() ? nullptr : &*found;
}

// Both services are enabled from the start, and the id doubles as the display name. The route that
// creates projects, POST /v3/projects, fills in only the id, display name, parent and labels.
GoogleFake::Project GoogleFake::made_project(const std::string& id, const std::string& registration_state) {
    return {.id = id,
            .display_name = id,
            .labels = {{"orbiquill-purpose", "noncommercial"}},
            .services = {{"earthengine.googleapis.com", "ENABLED"}, {"storage.googleapis.com", "ENABLED"}},
            .registration_state = registration_state};
}

namespace google_fake {
namespace {

using State = GoogleFake::State;
using Project = GoogleFake::Project;

// The path's parts that the route's groups caught.
std::smatch parts(const httplib::Request& request, const char* pattern) {
    std::smatch match;
    // The whole path has to match, or the groups come back empty. The match holds iterators into
    // `request.path`, so it must not outlive the request; the pattern can be a temporary.
    std::regex_match(request.path, match, std::regex(pattern));
    return match;
}

// Turns a token back into the index of the page's first item: "page-20" gives 20. Without the
// prefix, or with no token at all, the listing starts at 0. After the prefix std::stoul needs a
// digit, or it throws.
std::size_t page_start(const std::string& token) {
    return token.starts_with("page-") ? std::stoul(token.substr(5)) : 0;
}

Json not_found(const std::string& what) {
    return google_error(404, what + " not found.", "NOT_FOUND");
}

// The etag is derived from `policy_version`, so version 3 reads "etag-3". setIamPolicy raises the
// version on each accepted write, and an etag handed out before then stops matching.
Json policy_of(const Project& project) {
    return {{"version", 1}, {"etag", "etag-" + std::to_string(project.policy_version)}, {"bindings", project.bindings}};
}

// The project number is 1000 followed by the length of the id: a 12-character id gives
// "projects/100012". Ids of equal length share a number, so only `projectId` tells projects apart.
Json project_v3(const Project& project) {
    Json body{{"name", "projects/1000" + std::to_string(project.id.size())},
              {"projectId", project.id},
              {"displayName", project.display_name},
              {"state", project.state},
              {"createTime", "2026-12-28T10:00:00.000Z"},
              {"labels", project.labels}};
    if (!project.parent.empty()) body["parent"] = project.parent;
    return body;
}

// In the v1 shape `name` carries the display name, not the resource name as in v3. Empty labels
// are left out here, and the parent is not shown at all.
Json project_v1(const Project& project) {
    Json body{{"projectId", project.id},
              {"projectNumber", "1000" + std::to_string(project.id.size())},
              {"name", project.display_name},
              {"lifecycleState", project.state},
              {"createTime", "2026-12-28T10:00:00.000Z"}};
    if (!project.labels.empty()) body["labels"] = project.labels;
    return body;
}

// An empty `billing_account` stands for a project without billing. The account name is then still
// present, as an empty string; an account "A1" would read "billingAccounts/A1".
Json billing_info(const Project& project) {
    Json body{{"name", "projects/" + project.id + "/billingInfo"},
              {"projectId", project.id},
              {"billingEnabled", !project.billing_account.empty()}};
    body["billingAccountName"] = project.billing_account.empty() ? "" : "billingAccounts/" + project.billing_account;
    return body;
}

Json billing_account(const GoogleFake::BillingAccount& account) {
    Json body{{"name", "billingAccounts/" + account.id},
              {"open", account.open},
              {"displayName", account.display_name},
              {"masterBillingAccount", account.master}};
    return body;
}

// Starts an operation whose `finish` runs on its last poll.
Json start_operation(State& state, const std::string& prefix, std::function<void(State&)> finish) {
    // The counter is shared by all kinds of operation, so names stay unique across prefixes: a
    // project creation may get "operations/cp.1" and the next service enabling "operations/acf.2".
    const auto name = "operations/" + prefix + std::to_string(++state.operations_started);
    state.operations[name] = {state.operation_polls, std::move(finish)};
    return {{"name", name}};
}

void poll_operation(State& state, const std::string& name, httplib::Response& response) {
    const auto found = state.operations.find(name);
    if (found == state.operations.end()) return reply(response, 404, not_found("Operation " + name));
    auto& operation = found->second;
    // With polls at 2, two requests answer without `done` and the third completes the operation;
    // zero completes on the first poll. A negative count is never lowered, so such an operation
    // stays pending for good.
    if (operation.polls != 0) {
        if (operation.polls > 0) --operation.polls;
        return reply(response, 200, {{"name", name}, {"metadata", Json::object()}});
    }
    // The finisher is taken out of the operation before it runs, so its effect happens once, and
    // later polls of the same name just answer done again.
    if (operation.finish) std::exchange(operation.finish, nullptr)(state);
    reply(response, 200, {{"name", name}, {"done", true}, {"response", Json::object()}});
}

}  // namespace

// Each handler first calls authorised(), which has already written the 401 when it returns false,
// so the handler just returns. The /v3/projects patterns keep ':' out of the id, so that
// "demo:getIamPolicy" is not read as one.
void add_cloud_project_routes(const AddRoute& add) {
    add(Api::ResourceManager, "GET", "/v1/projects",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto from = page_start(request.get_param_value("pageToken"));
            const auto size = std::min<std::size_t>(
                state.project_page_size,
                request.has_param("pageSize") ? std::stoul(request.get_param_value("pageSize")) : 500);
            Json page{{"projects", Json::array()}};
            // With five projects and a size of 2, the pages start at 0, 2 and 4. A start past the
            // end gives an empty list. Projects marked for deletion stay listed, with their stored
            // state.
            for (std::size_t i = from; i < std::min(from + size, state.projects.size()); ++i) {
                page["projects"].push_back(project_v1(state.projects[i]));
            }
            // The token is written only if something follows: after the page at 4, 4 + 2 is not
            // below 5, so the client sees no token and stops.
            if (from + size < state.projects.size()) page["nextPageToken"] = "page-" + std::to_string(from + size);
            reply(response, 200, page);
        });
    add(Api::ResourceManager, "GET", "/v3/organizations:search",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            Json page{{"organizations", Json::array()}};
            for (const auto& organization : state.organizations) {
                page["organizations"].push_back({{"name", "organizations/" + organization.id},
                                                 {"displayName", organization.display_name},
                                                 {"directoryCustomerId", organization.directory_customer_id},
                                                 {"state", "ACTIVE"}});
            }
            reply(response, 200, page);
        });
    add(Api::ResourceManager, "POST", "/v3/projects",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto body = body_of(request);
            if (!body.is_object() || !body.contains("projectId")) {
                return reply(response, 400,
                             google_error(400, "Request contains an invalid argument.", "INVALID_ARGUMENT"));
            }
            const std::string id = body.at("projectId");
            if (state.project(id)) {
                return reply(response, 409, google_error(409, "Requested entity already exists", "ALREADY_EXISTS"));
            }
            Project made{.id = id, .display_name = body.value("displayName", id), .parent = body.value("parent", "")};
            if (body.contains("labels")) made.labels = body.at("labels").get<std::map<std::string, std::string>>();
            // The project joins the list only when the operation's last poll runs this, so reads
            // before that answer 403. `made` is captured by copy because the handler has returned
            // by then.
            reply(response, 200, start_operation(state, "cp.", [made](State& now) {
                      // Two creations of the same id can both be pending, since neither was found
                      // above; the second to finish then adds nothing.
                      if (!now.project(made.id)) now.projects.push_back(made);
                  }));
        });
    add(Api::ResourceManager, "GET", R"(/v3/operations/.+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            // The map's keys include the "operations/" part, so only "/v3/" is cut off:
            // /v3/operations/cp.1 looks up "operations/cp.1".
            poll_operation(state, request.path.substr(std::string("/v3/").size()), response);
        });
    add(Api::ResourceManager, "GET", R"(/v3/projects/[^/:]+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            auto* project = state.project(request.path.substr(std::string("/v3/projects/").size()));
            // An unknown project answers 403 rather than 404, so a client cannot tell a missing
            // project from one it may not see.
            if (!project)
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            auto shown = project_v3(*project);
            // A deletion can take a while to show. With `active_reads_after_delete` at 2, two
            // reads still say ACTIVE and the third shows DELETE_REQUESTED, or answers 404 if
            // `gone_when_deleted` is set. Only the copy in `shown` is altered.
            if (project->state == "DELETE_REQUESTED") {
                if (project->active_reads_after_delete > 0) {
                    --project->active_reads_after_delete;
                    shown["state"] = "ACTIVE";
                } else if (project->gone_when_deleted) {
                    return reply(response, 404, google_error(404, "Project not found.", "NOT_FOUND"));
                }
            }
            reply(response, 200, shown);
        });
    add(Api::ResourceManager, "DELETE", R"(/v3/projects/[^/:]+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            auto* project = state.project(request.path.substr(std::string("/v3/projects/").size()));
            if (!project)
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            // The project is marked, not removed, so its id stays taken and creating it again
            // answers 409. The operation comes back done and is not stored, so there is nothing to
            // poll under its name.
            project->state = "DELETE_REQUESTED";
            reply(response, 200,
                  {{"name", "operations/dp." + project->id}, {"done", true}, {"response", project_v3(*project)}});
        });
    add(Api::ResourceManager, "POST", R"(/v3/projects/([^/:]+):(getIamPolicy|setIamPolicy))",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto match = parts(request, R"(/v3/projects/([^/:]+):(getIamPolicy|setIamPolicy))");
            auto* project = state.project(match[1]);
            if (!project)
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            if (match[2] == "getIamPolicy") return reply(response, 200, policy_of(*project));
            const auto body = body_of(request);
            if (!body.is_object() || !body.contains("policy") || !body.at("policy").is_object()) {
                return reply(response, 400,
                             google_error(400, "Request contains an invalid argument.", "INVALID_ARGUMENT"));
            }
            const auto& policy = body.at("policy");
            // The etag guards against lost updates: a client that read "etag-3" gets 409 once
            // another write has moved the version to 4, and must read the policy again. A policy
            // without an etag is written unconditionally.
            if (policy.contains("etag") && policy.at("etag") != policy_of(*project).at("etag")) {
                return reply(response, 409, google_error(409, "There were concurrent policy changes.", "ABORTED"));
            }
            // The sent bindings replace the old ones as a whole, so a client must send back those
            // it wants to keep; leaving the field out clears them. The version rises before the
            // reply is built, so the reply carries the new etag.
            project->bindings = policy.value("bindings", Json::array());
            ++project->policy_version;
            reply(response, 200, policy_of(*project));
        });

    add(Api::ServiceUsage, "POST", R"(/v1/projects/[^/]+/services:batchEnable)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto match = parts(request, R"(/v1/projects/([^/]+)/services:batchEnable)");
            const std::string id = match[1];
            if (!state.project(id))
                return reply(response, 403, google_error(403, "Permission denied", "PERMISSION_DENIED"));
            const auto body = body_of(request);
            // A body that is not an object or has no `serviceIds` still starts an operation, which
            // then enables nothing.
            const auto services = body.is_object() ? body.value("serviceIds", Json::array()) : Json::array();
            reply(response, 200, start_operation(state, "acf.", [id, services](State& now) {
                      // The project is looked up by id when the operation ends, as no pointer into
                      // the list is kept across requests. Until then its services read as before.
                      if (auto* project = now.project(id)) {
                          for (const auto& service : services)
                              project->services[service.get<std::string>()] = "ENABLED";
                      }
                  }));
        });
    add(Api::ServiceUsage, "GET", R"(/v1/operations/.+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            poll_operation(state, request.path.substr(std::string("/v1/").size()), response);
        });
    add(Api::ServiceUsage, "GET", R"(/v1/projects/[^/]+/services/[^/]+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto match = parts(request, R"(/v1/projects/([^/]+)/services/([^/]+))");
            const auto* project = state.project(match[1]);
            if (!project) return reply(response, 403, google_error(403, "Permission denied", "PERMISSION_DENIED"));
            // A service that was never recorded for the project reads DISABLED, so a misspelt name
            // gets that answer too, not an error.
            const auto found = project->services.find(match[2]);
            reply(response, 200,
                  {{"name", "projects/1000/services/" + std::string(match[2])},
                   {"parent", "projects/1000"},
                   {"state", found == project->services.end() ? "DISABLED" : found->second}});
        });

    add(Api::Billing, "GET", "/v1/billingAccounts",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto from = page_start(request.get_param_value("pageToken"));
            const auto size = std::min<std::size_t>(
                state.billing_page_size,
                request.has_param("pageSize") ? std::stoul(request.get_param_value("pageSize")) : 50);
            Json page{{"billingAccounts", Json::array()}};
            for (std::size_t i = from; i < std::min(from + size, state.billing_accounts.size()); ++i) {
                page["billingAccounts"].push_back(billing_account(state.billing_accounts[i]));
            }
            if (from + size < state.billing_accounts.size())
                page["nextPageToken"] = "page-" + std::to_string(from + size);
            reply(response, 200, page);
        });
    add(Api::Billing, "GET", R"(/v1/billingAccounts/[^/:]+)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto id = request.path.substr(std::string("/v1/billingAccounts/").size());
            const auto found = std::ranges::find(state.billing_accounts, id, &GoogleFake::BillingAccount::id);
            if (found == state.billing_accounts.end())
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            reply(response, 200, billing_account(*found));
        });
    add(Api::Billing, "GET", R"(/v1/projects/[^/]+/billingInfo)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto* project = state.project(parts(request, R"(/v1/projects/([^/]+)/billingInfo)")[1]);
            if (!project)
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            reply(response, 200, billing_info(*project));
        });
    add(Api::Billing, "PUT", R"(/v1/projects/[^/]+/billingInfo)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            auto* project = state.project(parts(request, R"(/v1/projects/([^/]+)/billingInfo)")[1]);
            if (!project)
                return reply(response, 403,
                             google_error(403, "The caller does not have permission", "PERMISSION_DENIED"));
            const auto body = body_of(request);
            const std::string name = body.is_object() ? body.value("billingAccountName", "") : "";
            // 16 is the length of "billingAccounts/". A name without that prefix becomes an empty
            // id and is looked up like any other. An id that no account has answers 400 and leaves
            // the project's link as it was.
            const auto id = name.starts_with("billingAccounts/") ? name.substr(16) : std::string();
            if (std::ranges::find(state.billing_accounts, id, &GoogleFake::BillingAccount::id) ==
                state.billing_accounts.end()) {
                return reply(response, 400,
                             google_error(400, "Request contains an invalid argument.", "INVALID_ARGUMENT"));
            }
            project->billing_account = id;
            reply(response, 200, billing_info(*project));
        });

    add(Api::EarthEngine, "GET", R"(/v1/projects/[^/]+/config)",
        [](State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto* project = state.project(parts(request, R"(/v1/projects/([^/]+)/config)")[1]);
            // Unlike the other project lookups in these routes, this one answers 404 for an
            // unknown project.
            if (!project) return reply(response, 404, not_found("Project"));
            reply(
                response, 200,
                {{"name", "projects/" + project->id + "/config"}, {"registrationState", project->registration_state}});
        });
}

}  // namespace google_fake
}  // namespace orbiquill::test
