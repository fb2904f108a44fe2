// The Google fake must speak the real APIs: each default route, its method, the query parameters it reads, the keys
// that the application sends and the keys that the fake answers are checked against Google's published definitions.
#include <fstream>
#include <regex>
#include <sstream>

#include "json/reader.h"
#include "net/http_client.h"
#include "support/google_world.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::test {
namespace {

using Api = GoogleFake::Api;

const fs::path kDefinitions = fs::path(ORBIQUILL_TESTDATA_DIR) / "google-discovery";

// Google publishes no definition of these here; they are served as Google's documentation describes them.
const std::set<std::string> kUnchecked{"POST /token", "POST /revoke", "GET /oauth2/v3/userinfo",
                                       "GET /v1/projects/{id}/config", "GET /v1/projects/{id}/operations"};

std::string with_bare_placeholders(const std::string& path) {
    return std::regex_replace(path, std::regex(R"(\{[^}]*\})"), "{}");
}

// Whether a definition's path, with bare placeholders, names the route's path; a placeholder segment of the definition
// (such as the "projects" of Service Usage's "{v1Id}/{v1Id1}") also stands for a literal one of the route.
bool paths_match(const std::string& defined, const std::string& path) {
    const auto split = [](const std::string& text) {
        std::vector<std::string> segments;
        std::stringstream stream(text);
        for (std::string segment; std::getline(stream, segment, '/');) segments.push_back(segment);
        return segments;
    };
    const auto ours = split(path);
    const auto theirs = split(defined);
    if (ours.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (theirs[i] != ours[i] && theirs[i] != "{}") return false;
    }
    return true;
}

// The method whose verb and path (flat or templated) are those of the route; `loose` lets placeholders of the
// definition stand for literal segments.
const Json* find_method(const Json& resources, const std::string& verb, const std::string& path, bool loose) {
    for (const auto& [name, resource] : resources.items()) {
        if (resource.contains("methods")) {
            for (const auto& [method_name, method] : resource.at("methods").items()) {
                if (method.at("httpMethod") != verb) continue;
                for (const char* key : {"flatPath", "path"}) {
                    if (method.contains(key) &&
                        (loose ? paths_match(with_bare_placeholders("/" + method.at(key).get<std::string>()), path)
                               : with_bare_placeholders("/" + method.at(key).get<std::string>()) == path)) {
                        return &method;
                    }
                }
            }
        }
        if (resource.contains("resources")) {
            if (const auto* found = find_method(resource.at("resources"), verb, path, loose)) return found;
        }
    }
    return nullptr;
}

// Every key of the value is a property of the schema, recursively.
void expect_keys_defined(const Json& schemas, const Json& schema, const Json& value, const std::string& where) {
    if (schema.contains("$ref"))
        return expect_keys_defined(schemas, schemas.at(schema.at("$ref").get<std::string>()), value, where);
    if (value.is_array() && schema.contains("items")) {
        for (const auto& item : value) expect_keys_defined(schemas, schema.at("items"), item, where + "[]");
    }
    if (!value.is_object()) return;
    ASSERT_TRUE(schema.contains("properties") || schema.contains("additionalProperties")) << where;
    for (const auto& [key, inner] : value.items()) {
        if (!schema.contains("properties")) continue;
        const auto& properties = schema.at("properties");
        EXPECT_TRUE(properties.contains(key)) << where << " has no key " << key;
        if (properties.contains(key)) expect_keys_defined(schemas, properties.at(key), inner, where + "." + key);
    }
}

Json definition(const std::string& file) {
    std::ifstream stream(kDefinitions / file);
    return Json::parse(stream);
}

TEST(GoogleFakeRoutes, MatchGooglesPublishedDefinitions) {
    ASSERT_TRUE(has_shared_testdata(kDefinitions));
    const TempHome home;
    GoogleWorld world;
    world.fake.change([](auto& state) {
        state.access_tokens.insert("ya29.routeCheckToken00000");
        for (int i = 0; i < 60; ++i) state.organizations.push_back({std::to_string(100 + i), "o.test", "C0", {}});
        state.projects.push_back(GoogleFake::made_project("101", "REGISTERED"));
        for (int i = 0; i < 3; ++i) state.projects.push_back(GoogleFake::made_project("p-" + std::to_string(i), ""));
        state.project_page_size = 2;
        state.billing_page_size = 1;
        state.billing_accounts = {{"101", "Main", true, ""}, {"102", "Sub", false, "billingAccounts/101"}};
        state.operations["operations/101"] = {};
    });
    const auto client = net::HttpClient::build(std::chrono::seconds(10)).value();

    std::set<std::string> unchecked;
    for (const auto& route : GoogleFake::default_routes()) {
        const auto name = route.method + " " + route.path;
        if (route.definition.empty()) {
            unchecked.insert(name);
            continue;
        }
        SCOPED_TRACE(name);
        const auto document = definition(route.definition);
        ASSERT_EQ(document.value("servicePath", ""), "");
        const auto bare = with_bare_placeholders(route.path);
        const auto* method = find_method(document.at("resources"), route.method, bare, false);
        if (!method) method = find_method(document.at("resources"), route.method, bare, true);
        ASSERT_NE(method, nullptr) << "not a method of " << route.definition;
        for (const auto& parameter : route.query) {
            const bool own = method->contains("parameters") && method->at("parameters").contains(parameter) &&
                             method->at("parameters").at(parameter).at("location") == "query";
            EXPECT_TRUE(own || document.at("parameters").contains(parameter)) << parameter;
        }
        const auto& schemas = document.at("schemas");
        if (!route.example_request.is_null()) {
            ASSERT_TRUE(method->contains("request"));
            expect_keys_defined(schemas, method->at("request"), route.example_request, "request");
        }

        const auto path = std::regex_replace(route.path, std::regex(R"(\{[^}]*\})"), "101");
        const auto answer = client.send(
            {.method = route.method,
             .url = world.fake.base(route.api) + path,
             .headers = {{"Authorization", "Bearer ya29.routeCheckToken00000"}, {"Content-Type", "application/json"}},
             .body = route.example_request.is_null() ? std::nullopt : std::optional(route.example_request.dump())});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
        const auto body = json::parse(answer->body);
        ASSERT_TRUE(body) << answer->body;
        ASSERT_TRUE(method->contains("response"));
        expect_keys_defined(schemas, method->at("response"), *body, "response");
    }
    EXPECT_EQ(unchecked, kUnchecked);
}

}  // namespace
}  // namespace orbiquill::test
