// One loopback fake of Google's APIs for every Google test. Each API has a server of its own, and the overrides of
// src/overrides.h point at them while the fake lives. Requests go to default handlers over a small state model, unless
// a route has scripted answers (status, body, delay, dropped connection, cut body). Every request is logged.
//
// To grow it: add an Api, its override in `kApis` of google_fake.cpp, and its routes in `default_routes()`; the
// routes' test checks each one against the published API definitions.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace orbiquill::test {

class GoogleFake {
public:
    enum class Api { OAuth, UserInfo, ResourceManager, Billing, ServiceUsage, EarthEngine, CodeEditor };

    struct Script {
        int status = 200;  // 0: the default handler answers, after the delay
        std::string body;
        std::chrono::milliseconds delay{0};
        bool drop = false;      // the connection is closed without an answer
        bool truncate = false;  // the status and half the body, then the connection is closed
    };

    struct Request {
        Api api;
        std::string method;
        std::string path;
        std::string query;                           // raw, without "?"
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
        std::chrono::steady_clock::time_point time;
    };

    struct Organization {
        std::string id;  // the number
        std::string display_name;
        std::string directory_customer_id;
        std::set<std::string> permissions;  // held by the account
    };

    struct Project {
        std::string id;
        std::string display_name;
        std::string parent;  // "organizations/…" or empty
        std::string state = "ACTIVE";
        std::map<std::string, std::string> labels;
        std::map<std::string, std::string> services;  // by name: "ENABLED" or "DISABLED"; others are DISABLED
        Json bindings = Json::array();
        int policy_version = 1;       // the etag is "etag-{version}"
        std::string billing_account;  // the bare id, empty when none is linked
        std::string registration_state = "REGISTRATION_STATE_UNSPECIFIED";
        // After a DELETE the project is pending deletion, yet this many reads still show it ACTIVE; once they show
        // it pending, reads answer 404 when `gone_when_deleted`.
        int active_reads_after_delete = 0;
        bool gone_when_deleted = false;
    };

    struct BillingAccount {
        std::string id;
        std::string display_name;
        bool open = true;
        std::string master;  // a subaccount's master, "billingAccounts/…"
    };

    struct State;

    // A long-running operation: done after `polls` more reads (never while it is negative), then `finish` runs.
    struct Operation {
        int polls = 0;
        std::function<void(State&)> finish;
    };

    struct State {
        std::string client_id = "fake-client-0001.apps.googleusercontent.com";
        std::string client_secret = "GOCSPX-fakeClientSecret0001";
        std::set<std::string> refresh_tokens{"1//0fakeRefreshToken0001"};
        std::set<std::string> access_tokens;  // those handed out and still valid
        std::optional<std::int64_t> expires_in = 3599;
        std::string email = "researcher@example.org";
        std::string name = "Ada Researcher";
        std::vector<Organization> organizations;
        int issued = 0;  // access tokens handed out

        std::vector<Project> projects;
        std::size_t project_page_size = 200;  // at most this many per v1 listing page
        std::vector<BillingAccount> billing_accounts;
        std::size_t billing_page_size = 100;
        int operation_polls = 2;                      // how many polls a new operation takes
        std::map<std::string, Operation> operations;  // by name, such as "operations/cp.1"
        int operations_started = 0;

        // Earth Engine operations by project id, listed in this order in pages of at most `ee_page_size`. The page
        // at index i > 0 is named by the token ee_page_tokens[i - 1], else by "ee-page-{i}".
        std::map<std::string, std::vector<Json>> ee_operations;
        std::size_t ee_page_size = 50;
        std::vector<std::string> ee_page_tokens;

        Project* project(const std::string& id);
    };

    // How a default route is defined by Google, for the test that compares them.
    struct Route {
        Api api;
        std::string method;
        std::string path;                // placeholders in braces, such as "/v3/organizations/{id}:testIamPermissions"
        std::string definition;          // the discovery document's file, or empty when Google publishes none
        std::vector<std::string> query;  // the query parameters that the handler reads
        Json example_request;            // a body that the application sends, or null
    };

    GoogleFake();
    ~GoogleFake();
    GoogleFake(const GoogleFake&) = delete;

    // No trailing slash.
    std::string base(Api api) const;

    // A project as the creation leaves it, registered or not.
    static Project made_project(const std::string& id, const std::string& registration_state);
    // An Earth Engine operation of the project with that metadata.
    static Json ee_operation(const std::string& project, const std::string& id, Json metadata,
                             std::optional<bool> done = std::nullopt);

    // Answers for one route, in order; the last is repeated.
    void script(Api api, const std::string& method, const std::string& path, std::vector<Script> answers);

    State state() const;
    void change(const std::function<void(State&)>& edit);

    std::vector<Request> requests() const;
    std::vector<Request> requests(Api api, const std::string& path) const;

    // An ADC file for the state's client and first refresh token.
    std::string adc_json(const std::optional<std::string>& account = std::nullopt) const;
    // Every secret the fake holds or has handed out.
    std::vector<std::string> secrets() const;

    static const std::vector<Route>& default_routes();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbiquill::test
