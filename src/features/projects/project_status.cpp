/*
 * Queries Google's REST services for one project's API states, billing and Earth Engine
 * registration, and describes the JSON form of the payloads and results. Both entry points
 * validate the id, load credentials, build a client and get an access token before they send a
 * project query. The full status then reads its parts one after another and fails on the first
 * error, while the separate registration check goes through the retrying read. Both judge the
 * returned state text with the same test.
 */
#include "features/projects/project_status.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "features/projects/project_ids.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "runtime/clock.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::add_projects";
constexpr std::chrono::seconds kStatusTimeout{15};
constexpr int kConfigAttempts = 6;
constexpr std::chrono::milliseconds kConfigPause{800};
// This also stands in for a missing state; is_ee_registered does not accept it, so the project
// counts as unregistered.
constexpr const char* kUnspecified = "REGISTRATION_STATE_UNSPECIFIED";

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// The project id is sent twice, in the path and as the last argument; the service usage and
// billing requests pass nullopt there.
Result<google::GoogleApiAnswer> get_config(const net::HttpClient& client, const std::string& access_token,
                                           const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kEarthEngine.resolve());
    const auto url = net::UrlBuilder(base).path("/v1/projects/").segment(project_id).path("/config").str();
    return google::send_google_api_request(client, "GET", url, access_token, std::nullopt, project_id);
}

// A successful answer without a registrationState text is no error: it yields the unspecified
// state.
std::string state_of(const Json& config) {
    const auto* state = google::text_at(config, "registrationState");
    return state ? *state : kUnspecified;
}

}  // namespace

void describe(json::RecordSchema<GetGeeProjectStatusPayload>& schema) {
    schema.named("GetGeeProjectStatusPayload", kModule, "右栏项目状态查询入参。");
    schema.field("projectId", &GetGeeProjectStatusPayload::project_id);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<CheckGeeRegistrationPayload>& schema) {
    schema.named("CheckGeeRegistrationPayload", kModule, "手动检测 EE 注册状态入参。");
    schema.field("projectId", &CheckGeeRegistrationPayload::project_id);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<GeeProjectApiStatus>& schema) {
    schema.named("GeeProjectApiStatus", kModule, "单个 API 启用状态。");
    schema.field("api", &GeeProjectApiStatus::api);
    schema.field("state", &GeeProjectApiStatus::state);
    schema.field("enabled", &GeeProjectApiStatus::enabled);
}

// The quoted names are the JSON keys and are independent of the C++ members, so renaming a member
// leaves the JSON unchanged, while editing a string changes what the other side sees.
void describe(json::RecordSchema<GetGeeProjectStatusResult>& schema) {
    using T = GetGeeProjectStatusResult;
    schema.named("GetGeeProjectStatusResult", kModule, "右栏项目状态摘要（API / 结算 / EE 注册）。");
    schema.field("projectId", &T::project_id);
    schema.field("apis", &T::apis);
    schema.field("allApisEnabled", &T::all_apis_enabled);
    schema.field("billingEnabled", &T::billing_enabled);
    schema.field("billingAccountId", &T::billing_account_id);
    schema.field("isRegistered", &T::is_registered);
    schema.field("registrationState", &T::registration_state);
    schema.field("registrationUrl", &T::registration_url);
}

void describe(json::RecordSchema<CheckGeeRegistrationResult>& schema) {
    using T = CheckGeeRegistrationResult;
    schema.named("CheckGeeRegistrationResult", kModule, "手动检测 EE 注册状态结果。");
    schema.field("isRegistered", &T::is_registered);
    schema.field("registrationState", &T::registration_state);
    schema.field("registrationUrl", &T::registration_url);
}

// The query is joined by hand after the builder has produced the path, so the id gets no escaping
// here. The two entry points pass the id returned by validate_new_project_id.
Result<std::string> registration_url(const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kCodeEditor.resolve());
    return net::UrlBuilder(base).path("/register").str() + "?project=" + project_id;
}

// Only an answer with a status outside 200 to 299 is retried. An error Result from get_config
// leaves through OQ_TRY_ASSIGN on the first attempt, without a pause or a fallback state.
Result<EeRegistration> fetch_ee_registration(const net::HttpClient& client, const std::string& access_token,
                                             const std::string& project_id) {
    OQ_TRY_ASSIGN(auto url, registration_url(project_id));
    std::string last;
    for (int attempt = 1; attempt <= kConfigAttempts; ++attempt) {
        OQ_TRY_ASSIGN(const auto answer, get_config(client, access_token, project_id));
        // Moving url inside the loop is sound because the return ends the loop; later attempts
        // still find it intact.
        if (is_success(answer.status)) return EeRegistration{state_of(answer.body), std::move(url)};
        const auto* message = google::text_at(answer.body, "error", "message");
        last = fmt::format("HTTP {}: {}", answer.status, message ? google::masked(*message) : "unknown");
        logs::warn(kAddProjectsLogTarget, "读取 EE ProjectConfig 第 {} 次失败: {}", attempt, last);
        // The pause follows each failed read, the sixth included, so a complete failure spends 6 x
        // 800 ms = 4.8 s sleeping besides the requests themselves.
        current_clock().sleep_for(kConfigPause, {});
    }
    logs::warn(kAddProjectsLogTarget, "读取 EE ProjectConfig 最终失败: {}，要求手动注册", last);
    // Running out of attempts is still a success for the caller: it gets the unspecified state
    // together with the page for registering by hand, and the last error goes only to the log.
    return EeRegistration{kUnspecified, std::move(url)};
}

Result<EeRegistration> read_ee_registration(const net::HttpClient& client, const std::string& access_token,
                                            const std::string& project_id) {
    OQ_TRY_ASSIGN(auto url, registration_url(project_id));
    // The Result is kept rather than unwrapped by the macro, so that a failed request can be
    // reported with this operation's own message in front.
    const auto answer = get_config(client, access_token, project_id);
    if (!answer) return fail(AppError::gcloud("读取 Earth Engine 注册状态失败: " + answer.error().fmt_display()));
    if (!is_success(answer->status)) {
        return fail(AppError::gcloud(fmt::format("读取 Earth Engine 注册状态失败 (HTTP {}): {}", answer->status,
                                                 google::google_error_message(answer->body))));
    }
    return EeRegistration{state_of(answer->body), std::move(url)};
}

Result<BillingInfo> read_billing_info(const net::HttpClient& client, const std::string& access_token,
                                      const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudBilling.resolve());
    const auto url = net::UrlBuilder(base).path("/v1/projects/").segment(project_id).path("/billingInfo").str();
    const auto answer = google::send_google_api_request(client, "GET", url, access_token, std::nullopt, std::nullopt);
    if (!answer) return fail(AppError::gcloud("查询结算账号状态失败: " + answer.error().fmt_display()));
    if (!is_success(answer->status)) {
        return fail(AppError::gcloud(fmt::format("查询结算账号状态失败 (HTTP {}): {}", answer->status,
                                                 google::google_error_message(answer->body))));
    }
    BillingInfo info;
    const auto& body = answer->body;
    // Only a JSON true counts; a missing key, null or the string "true" gives false. The contains
    // test must come before at(), which throws for a missing key.
    info.enabled = body.is_object() && body.contains("billingEnabled") && body.at("billingEnabled") == true;
    if (const auto* name = google::text_at(body, "billingAccountName")) {
        // "billingAccounts/0A-1B" gives "0A-1B". A name without that prefix leaves account_id
        // unset instead of passing on the raw text.
        if (const auto id = text::strip_prefix(*name, "billingAccounts/")) info.account_id = std::string(*id);
    }
    return info;
}

// Compares whole words after trimming and upper-casing, so " registered " passes but
// "NOT_REGISTERED" does not. A new accepted state has to be added here to count for both entry
// points.
bool is_ee_registered(std::string_view state) {
    const auto upper = text::to_ascii_upper(text::trim(state));
    return upper == "REGISTERED" || upper == "REGISTERED_COMMERCIALLY" || upper == "REGISTERED_NOT_COMMERCIALLY";
}

Result<GetGeeProjectStatusResult> get_gee_project_status(const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto id, validate_new_project_id(project_id));
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(kStatusTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    OQ_TRY_ASSIGN(const auto service_usage, overrides::kServiceUsage.resolve());

    // all_apis_enabled starts as true because the loop ANDs each API's flag into it; starting from
    // the struct's default of false would keep it false.
    GetGeeProjectStatusResult result{.project_id = id, .all_apis_enabled = true};
    for (const char* api : {kEarthEngineService, kCloudStorageService}) {
        const auto url =
            net::UrlBuilder(service_usage).path("/v1/projects/").segment(id).path("/services/").segment(api).str();
        const auto answer =
            google::send_google_api_request(client, "GET", url, access_token, std::nullopt, std::nullopt);
        if (!answer) {
            return fail(AppError::gcloud(fmt::format("查询 API `{}` 状态失败: {}", api, answer.error().fmt_display())));
        }
        if (!is_success(answer->status)) {
            return fail(AppError::gcloud(fmt::format("查询 API `{}` 状态失败 (HTTP {}): {}", api, answer->status,
                                                     google::google_error_message(answer->body))));
        }
        const auto* state = google::text_at(answer->body, "state");
        // The reference stays valid for this iteration only, since the next emplace_back may
        // reallocate the vector. An answer without a state text is listed as "UNKNOWN" and
        // therefore counts as disabled.
        auto& entry = result.apis.emplace_back(GeeProjectApiStatus{api, state ? *state : "UNKNOWN"});
        entry.enabled = entry.state == "ENABLED";
        result.all_apis_enabled = result.all_apis_enabled && entry.enabled;
    }
    OQ_TRY_ASSIGN(const auto billing, read_billing_info(client, access_token, id));
    result.billing_enabled = billing.enabled;
    result.billing_account_id = billing.account_id;
    // The single read is used here, so an error status fails the whole summary instead of showing
    // the project as unregistered.
    OQ_TRY_ASSIGN(auto registration, read_ee_registration(client, access_token, id));
    // This has to run before the next line moves the state text away; the log call below reads it
    // from result for the same reason.
    result.is_registered = is_ee_registered(registration.registration_state);
    result.registration_state = std::move(registration.registration_state);
    result.registration_url = std::move(registration.registration_url);
    logs::info(kAddProjectsLogTarget, "项目状态 project_id={} apis_ok={} billing={} ee_state={}", id,
               result.all_apis_enabled, result.billing_enabled, result.registration_state);
    return result;
}

Result<CheckGeeRegistrationResult> check_gee_project_registration(const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto id, validate_new_project_id(project_id));
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    OQ_TRY_ASSIGN(auto registration, fetch_ee_registration(client, access_token, id));
    logs::info(kAddProjectsLogTarget, "EE 注册检测 project_id={} state={}", id, registration.registration_state);
    // Designated initializers are evaluated in order, so is_ee_registered reads the state before
    // the next initializer moves it. Swapping the first two members would break that.
    return CheckGeeRegistrationResult{.is_registered = is_ee_registered(registration.registration_state),
                                      .registration_state = std::move(registration.registration_state),
                                      .registration_url = std::move(registration.registration_url)};
}

}  // namespace orbiquill::gee
