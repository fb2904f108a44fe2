// orbiquill-google-fake: the loopback Google fake as a process of its own, for the interface's tests against the
// real backend. Prints one line {"env": overrides, "adc": sign-in credentials}, then reads commands as JSON lines
// on stdin and answers each with one line:
//   {"cmd":"project", "id", "name", "labels", "state", "registration", "bindings"}   adds a project
//   {"cmd":"billing", "id", "name", "open"}                              adds a billing account
//   {"cmd":"register", "id"}                                             registers a project for Earth Engine
//   {"cmd":"ee_operations", "project", "operations": [{"id", "metadata", "done"}]}   replaces its operations
//   {"cmd":"requests"}                                                   {"requests": [{api, method, path, body}]}
// It ends when stdin closes.
#include <iostream>
#include <string>

#include "json/json.h"
#include "overrides.h"
#include "support/google_fake.h"

namespace {

using orbiquill::Json;
using orbiquill::test::GoogleFake;
using Api = GoogleFake::Api;

const std::pair<Api, const orbiquill::overrides::Address*> kApis[] = {
    {Api::OAuth, &orbiquill::overrides::kGoogleOAuth},
    {Api::UserInfo, &orbiquill::overrides::kGoogleUserInfo},
    {Api::ResourceManager, &orbiquill::overrides::kCloudResourceManager},
    {Api::Billing, &orbiquill::overrides::kCloudBilling},
    {Api::ServiceUsage, &orbiquill::overrides::kServiceUsage},
    {Api::EarthEngine, &orbiquill::overrides::kEarthEngine},
    {Api::CodeEditor, &orbiquill::overrides::kCodeEditor},
};

std::string api_name(Api api) {
    for (const auto& [known, address] : kApis)
        if (known == api) return address->variable;
    return "";
}

Json answer(GoogleFake& fake, const Json& command) {
    const auto cmd = command.value("cmd", "");
    if (cmd == "project") {
        auto project = GoogleFake::made_project(command.at("id").get<std::string>(),
                                                command.value("registration", "NOT_REGISTERED"));
        project.display_name = command.value("name", project.id);
        project.state = command.value("state", "ACTIVE");
        project.labels.clear();
        if (command.contains("labels"))
            for (const auto& [key, value] : command.at("labels").items())
                project.labels[key] = value.get<std::string>();
        if (command.contains("bindings")) project.bindings = command.at("bindings");
        fake.change([&](auto& state) { state.projects.push_back(project); });
    } else if (cmd == "billing") {
        fake.change([&](auto& state) {
            state.billing_accounts.push_back(
                {command.at("id").get<std::string>(), command.value("name", ""), command.value("open", true), ""});
        });
    } else if (cmd == "register") {
        fake.change([&](auto& state) {
            if (auto* project = state.project(command.at("id").get<std::string>()))
                project->registration_state = "REGISTERED_NOT_COMMERCIALLY";
        });
    } else if (cmd == "ee_operations") {
        const auto project = command.at("project").get<std::string>();
        std::vector<Json> operations;
        for (const auto& operation : command.at("operations")) {
            std::optional<bool> done;
            if (operation.contains("done")) done = operation.at("done").get<bool>();
            operations.push_back(GoogleFake::ee_operation(project, operation.at("id").get<std::string>(),
                                                          operation.value("metadata", Json::object()), done));
        }
        fake.change([&](auto& state) { state.ee_operations[project] = operations; });
    } else if (cmd == "requests") {
        Json requests = Json::array();
        for (const auto& request : fake.requests())
            requests.push_back({{"api", api_name(request.api)},
                                {"method", request.method},
                                {"path", request.path},
                                {"body", request.body}});
        return {{"requests", requests}};
    } else {
        return {{"error", "unknown command"}};
    }
    return {{"ok", true}};
}

}  // namespace

int main() {
    GoogleFake fake;
    Json env = Json::object();
    for (const auto& [api, address] : kApis) env[address->variable] = fake.base(api);
    std::cout << orbiquill::json::to_compact(Json{{"env", env}, {"adc", fake.adc_json(fake.state().email)}})
              << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        Json reply;
        try {
            reply = answer(fake, Json::parse(line));
        } catch (const std::exception& error) {
            reply = {{"error", error.what()}};
        }
        std::cout << orbiquill::json::to_compact(reply) << std::endl;
    }
}
