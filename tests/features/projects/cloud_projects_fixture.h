// An application with a signed-in account against the Google fake, for the Cloud project commands.
#pragma once

#include "features/projects/project_commands.h"
#include "google/billing_client.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "support/app_fixture.h"
#include "support/google_world.h"

namespace orbiquill::test {

class CloudProjectsTest : public AppTest {
protected:
    using Api = GoogleFake::Api;

    CloudProjectsTest() {
        google::clear_access_token_cache();
        google::invalidate_billing_accounts_cache();
        world.write_adc("researcher@example.org");
        start();
    }
    ~CloudProjectsTest() override { app.runtime().shutdown(kPatience); }

    static Json gcloud_error(const std::string& detail) {
        return {{"success", false}, {"code", "GCLOUD_AUTH_ERROR"}, {"message", "gcloud 运行遭遇阻碍。详情: " + detail}};
    }
    static Json google_error(int code, const std::string& message) {
        return {{"error", {{"code", code}, {"message", message}}}};
    }

    // The requests other than the token exchange, as "METHOD path".
    std::vector<std::string> api_requests() const {
        std::vector<std::string> seen;
        for (const auto& request : world.fake.requests()) {
            if (request.api != Api::OAuth) seen.push_back(request.method + " " + request.path);
        }
        return seen;
    }

    GoogleWorld world;
};

}  // namespace orbiquill::test
