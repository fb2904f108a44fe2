/*
 * Lists the Cloud projects that the stored credentials can see, reading the Resource Manager v1
 * list page by page. detect_gee_projects gets a token, requests pages until no further one is
 * announced, and turns each element into a summary with parse_project_summary. An element without
 * a usable project id is left out, whereas a failed request, an unreadable body or an HTTP error
 * discards the whole result.
 */
#include "features/projects/detect_project.h"

#include <fmt/format.h>

#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "json/reader.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_project";
constexpr std::string_view kLogTarget = "detect_project";

// Makes a missing value and a blank one look the same, which the fallbacks in
// parse_project_summary depend on.
std::optional<std::string> trimmed_text(const Json& element, std::string_view key) {
    const auto* value = google::text_at(element, key);
    if (!value || text::is_blank(*value)) return std::nullopt;
    return std::string(text::trim(*value));
}

std::string debug_optional(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", text::debug_quote(*value)) : "None";
}

}  // namespace

void describe(json::RecordSchema<GeeProjectSummary>& schema) {
    using T = GeeProjectSummary;
    schema.named("GeeProjectSummary", kModule, "单个 GCP 项目摘要（不含 billing / quotas 等详情）。");
    schema.field("projectId", &T::project_id);
    schema.field("name", &T::name);
    schema.field("projectNumber", &T::project_number);
    schema.field("lifecycleState", &T::lifecycle_state);
    schema.field("createTime", &T::create_time);
    schema.field("labels", &T::labels);
    schema.field("earthEngineEnabled", &T::earth_engine_enabled,
                 "由 labels 粗判是否启用 Earth Engine；无法判断时为 `null`。");
    schema.field("createdByOrbiquill", &T::created_by_orbiquill, "是否由 Orbiquill 创建（labels 含 `orbiquill-*`）。");
}

void describe(json::RecordSchema<GeeProjectsDetectResult>& schema) {
    using T = GeeProjectsDetectResult;
    schema.named("GeeProjectsDetectResult", kModule, "项目列表探测结果。");
    schema.field("account", &T::account, "当前谷歌账号邮箱（能解析时给出）。");
    schema.field("projects", &T::projects);
}

std::optional<GeeProjectSummary> parse_project_summary(const Json& element) {
    auto project_id = trimmed_text(element, "projectId");
    if (!project_id) return std::nullopt;
    GeeProjectSummary summary{.project_id = std::move(*project_id)};
    if (element.contains("labels") && element.at("labels").is_object()) {
        const auto& labels = element.at("labels");
        for (const auto& [key, value] : labels.items()) {
            // A label that is not text is skipped without rejecting the project.
            if (!value.is_string()) continue;
            const auto& text = value.get_ref<const std::string&>();
            // An empty value is kept, since a label may consist of its key alone. A value of
            // nothing but whitespace is dropped, and others are trimmed.
            if (text.empty()) {
                summary.labels[key] = "";
            } else if (!text::is_blank(text)) {
                summary.labels[key] = std::string(text::trim(text));
            }
        }
        // Tests the raw labels for the key alone, so the value does not matter. Without either key
        // the field is left untouched rather than set to false, because a missing label does not
        // prove that Earth Engine is off.
        if (labels.contains("earth-engine") || labels.contains("earth_engine")) summary.earth_engine_enabled = true;
    }
    // Reads the filtered labels, not the raw ones: "orbiquill-purpose" with an empty value counts,
    // with a value of only spaces it does not.
    for (const auto& [key, value] : summary.labels) {
        if (key.starts_with("orbiquill-")) summary.created_by_orbiquill = true;
    }
    summary.name = trimmed_text(element, "name");
    // The v1 API uses `name` and `lifecycleState`, v3 uses `displayName` and `state`. The v1 field
    // wins and the v3 one fills in when it is missing or blank, so {"name": " ", "displayName":
    // "Demo"} gives "Demo".
    if (!summary.name) summary.name = trimmed_text(element, "displayName");
    summary.project_number = trimmed_text(element, "projectNumber");
    summary.lifecycle_state = trimmed_text(element, "lifecycleState");
    if (!summary.lifecycle_state) summary.lifecycle_state = trimmed_text(element, "state");
    summary.create_time = trimmed_text(element, "createTime");
    return summary;
}

Result<GeeProjectsDetectResult> detect_gee_projects() {
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    // Credentials without a usable account leave this field empty and do not stop the detection;
    // the projects depend on the token alone.
    GeeProjectsDetectResult result{.account = google::usable_account(credentials.account.value_or(""))};
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());

    std::optional<std::string> page_token;
    while (true) {
        net::UrlBuilder url(base);
        url.path("/v1/projects").query("pageSize", "200");
        if (page_token) url.query("pageToken", *page_token);
        // Sent directly through the HTTP client, so the bearer header is set here and the status,
        // completeness and JSON checks below are this function's own work.
        const auto sent =
            client.send({.method = "GET", .url = url.str(), .headers = {{"Authorization", "Bearer " + access_token}}});
        if (!sent) return fail(AppError::gcloud("请求项目列表网络失败: " + google::masked(sent.error())));
        // Checked before parsing, so that a body cut short is reported as a network failure and
        // not as malformed JSON.
        if (!sent->complete) return fail(AppError::gcloud("请求项目列表网络失败: the body ended early"));
        // Parsed before the status is judged, because the text of an HTTP error is taken from the
        // body. An error reply that is not JSON is therefore reported as a parse failure.
        const auto page = json::parse(sent->body);
        if (!page) return fail(AppError::gcloud("解析项目列表响应失败: " + page.error()));
        if (sent->status < 200 || sent->status > 299) {
            return fail(AppError::gcloud(fmt::format("Cloud Resource Manager 请求失败 (HTTP {}): {}", sent->status,
                                                     google::google_error_message(*page))));
        }
        if (page->is_object() && page->contains("projects") && page->at("projects").is_array()) {
            for (const auto& element : page->at("projects")) {
                if (auto summary = parse_project_summary(element)) result.projects.push_back(std::move(*summary));
            }
        }
        // The token alone decides whether the loop goes on: a page without projects but with a
        // token is followed by another request, and a missing or blank token ends the listing.
        page_token = trimmed_text(*page, "nextPageToken");
        if (!page_token) break;
    }
    logs::info(kLogTarget, "项目探测完成 account={} count={}", debug_optional(result.account), result.projects.size());
    return result;
}

}  // namespace orbiquill::gee
