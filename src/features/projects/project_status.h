// A project's APIs, billing and Earth Engine registration for the Projects view, and the tolerant registration check
// that the creation and the registration poll use. Log target "add_projects".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"
#include "net/http_client.h"

namespace orbiquill::gee {

inline constexpr std::string_view kAddProjectsLogTarget = "add_projects";
inline constexpr const char* kEarthEngineService = "earthengine.googleapis.com";
inline constexpr const char* kCloudStorageService = "storage.googleapis.com";

struct GetGeeProjectStatusPayload {
    std::string project_id;
};
void describe(json::RecordSchema<GetGeeProjectStatusPayload>& schema);

struct CheckGeeRegistrationPayload {
    std::string project_id;
};
void describe(json::RecordSchema<CheckGeeRegistrationPayload>& schema);

struct GeeProjectApiStatus {
    std::string api;
    std::string state;
    bool enabled = false;
};
void describe(json::RecordSchema<GeeProjectApiStatus>& schema);

struct GetGeeProjectStatusResult {
    std::string project_id;
    std::vector<GeeProjectApiStatus> apis;
    bool all_apis_enabled = false;
    bool billing_enabled = false;
    std::optional<std::string> billing_account_id;
    bool is_registered = false;
    std::string registration_state;
    std::string registration_url;
};
void describe(json::RecordSchema<GetGeeProjectStatusResult>& schema);

struct CheckGeeRegistrationResult {
    bool is_registered = false;
    std::string registration_state;
    std::string registration_url;
};
void describe(json::RecordSchema<CheckGeeRegistrationResult>& schema);

struct EeRegistration {
    std::string registration_state;
    std::string registration_url;
};

struct BillingInfo {
    bool enabled = false;
    std::optional<std::string> account_id;
};

// The Code Editor's "/register" page for the project; the id is appended as it stands.
[[nodiscard]] Result<std::string> registration_url(const std::string& project_id);

// Up to six reads, 800 ms apart, while Earth Engine answers with an error; then the state is unspecified.
[[nodiscard]] Result<EeRegistration> fetch_ee_registration(const net::HttpClient& client,
                                                           const std::string& access_token,
                                                           const std::string& project_id);
// One read; an error status fails.
[[nodiscard]] Result<EeRegistration> read_ee_registration(const net::HttpClient& client,
                                                          const std::string& access_token,
                                                          const std::string& project_id);
[[nodiscard]] Result<BillingInfo> read_billing_info(const net::HttpClient& client, const std::string& access_token,
                                                    const std::string& project_id);
bool is_ee_registered(std::string_view state);

[[nodiscard]] Result<GetGeeProjectStatusResult> get_gee_project_status(const std::string& project_id);
[[nodiscard]] Result<CheckGeeRegistrationResult> check_gee_project_registration(const std::string& project_id);

}  // namespace orbiquill::gee
