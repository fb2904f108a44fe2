#include "features/account/gcp_organizations.h"

#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/reader.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr int kPageSize = 50;
constexpr const char* kCreatePermission = "resourcemanager.projects.create";

struct JsonAnswer {
    int status;
    Json body;
};

enum class Failure { Network, Parse };

tl::expected<JsonAnswer, std::pair<Failure, std::string>> post_json(const net::HttpClient& client,
                                                                    const std::string& url,
                                                                    const std::string& access_token, const Json& body) {
    const auto sent =
        client.send({.method = "POST",
                     .url = url,
                     .headers = {{"Authorization", "Bearer " + access_token}, {"Content-Type", "application/json"}},
                     .body = body.dump()});
    if (!sent) return tl::unexpected(std::pair(Failure::Network, google::masked(sent.error())));
    if (!sent->complete) return tl::unexpected(std::pair(Failure::Parse, std::string("the body ended early")));
    auto parsed = json::parse(sent->body);
    if (!parsed) return tl::unexpected(std::pair(Failure::Parse, parsed.error()));
    return JsonAnswer{sent->status, std::move(*parsed)};
}

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

std::optional<std::string> trimmed_text(const std::string* value) {
    if (!value) return std::nullopt;
    const auto trimmed = text::trim(*value);
    return trimmed.empty() ? std::nullopt : std::optional(std::string(trimmed));
}

bool may_create_projects(const net::HttpClient& client, const std::string& base, const std::string& access_token,
                         const std::string& id) {
    const auto url = net::UrlBuilder(base).path("/v3/organizations/").segment(id).path(":testIamPermissions").str();
    const auto answer = post_json(client, url, access_token, {{"permissions", Json::array({kCreatePermission})}});
    if (!answer) {
        const auto& [failure, reason] = answer.error();
        if (failure == Failure::Network) {
            logs::warn(kDetectLogTarget, "组织 {} 权限探测网络失败: {}", id, reason);
        } else {
            logs::warn(kDetectLogTarget, "组织 {} 权限探测响应解析失败: {}", id, reason);
        }
        return false;
    }
    if (!is_success(answer->status)) {
        const auto* message = google::text_at(answer->body, "error", "message");
        logs::warn(kDetectLogTarget, "组织 {} 权限探测失败 HTTP {}: {}", id, net::status_text(answer->status),
                   message ? *message : "unknown");
        return false;
    }
    const auto& body = answer->body;
    if (!body.contains("permissions") || !body.at("permissions").is_array()) return false;
    for (const auto& permission : body.at("permissions")) {
        if (permission == kCreatePermission) return true;
    }
    return false;
}

std::optional<std::string> organization_id(const Json& element) {
    auto name = trimmed_text(google::text_at(element, "name"));
    if (!name) return std::nullopt;
    if (const auto rest = text::strip_prefix(*name, "organizations/")) {
        const auto id = text::trim(*rest);
        if (id.empty()) return std::nullopt;
        return std::string(id);
    }
    return name;
}

}  // namespace

std::vector<GeeOrganizationSummary> detect_gcp_organizations(const net::HttpClient& client,
                                                             const std::string& access_token) {
    std::vector<GeeOrganizationSummary> organizations;
    const auto base = overrides::kCloudResourceManager.resolve();
    if (!base) {
        logs::warn(kDetectLogTarget, "组织探测网络失败: {}", base.error().fmt_display());
        return organizations;
    }
    std::optional<std::string> page_token;
    while (true) {
        Json body{{"pageSize", kPageSize}};
        if (page_token) body["pageToken"] = *page_token;
        const auto answer =
            post_json(client, net::UrlBuilder(*base).path("/v1/organizations:search").str(), access_token, body);
        if (!answer) {
            const auto& [failure, reason] = answer.error();
            if (failure == Failure::Network) {
                logs::warn(kDetectLogTarget, "组织探测网络失败: {}", reason);
            } else {
                logs::warn(kDetectLogTarget, "组织探测响应解析失败: {}", reason);
            }
            return organizations;
        }
        if (!is_success(answer->status)) {
            logs::warn(kDetectLogTarget, "组织探测失败 HTTP {}: {}", net::status_text(answer->status),
                       google::google_error_message(answer->body));
            return organizations;
        }
        const auto& page = answer->body;
        if (page.is_object() && page.contains("organizations") && page.at("organizations").is_array()) {
            for (const auto& element : page.at("organizations")) {
                const auto id = organization_id(element);
                if (!id) continue;
                const Json* owner = element.contains("owner") ? &element.at("owner") : nullptr;
                organizations.push_back(
                    {.organization_id = *id,
                     .display_name = trimmed_text(google::text_at(element, "displayName")),
                     .directory_customer_id =
                         owner ? trimmed_text(google::text_at(*owner, "directoryCustomerId")) : std::nullopt,
                     .can_create_projects = may_create_projects(client, *base, access_token, *id)});
            }
        }
        page_token = trimmed_text(google::text_at(page, "nextPageToken"));
        if (!page_token) return organizations;
    }
}

std::optional<GeeOrganizationSummary> select_active_organization(const std::vector<GeeOrganizationSummary>& list,
                                                                 const std::optional<std::string>& stored_id) {
    if (list.empty()) return std::nullopt;
    const std::string wanted(text::trim(stored_id.value_or("")));
    if (!wanted.empty()) {
        for (const auto& organization : list) {
            if (organization.organization_id == wanted) return organization;
        }
    }
    for (const auto& organization : list) {
        if (organization.can_create_projects) return organization;
    }
    return list.front();
}

}  // namespace orbiquill::gee
