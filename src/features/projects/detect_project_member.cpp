#include "features/projects/detect_project_member.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "features/projects/project_ids.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_project_member";
constexpr std::string_view kLogTarget = "detect_project_member";

constexpr std::pair<std::string_view, GeeProjectMemberKind> kPrefixes[] = {
    {"user:", GeeProjectMemberKind::User},
    {"group:", GeeProjectMemberKind::Group},
    {"serviceAccount:", GeeProjectMemberKind::ServiceAccount},
    {"domain:", GeeProjectMemberKind::Domain},
    {"principal:", GeeProjectMemberKind::Principal},
    {"principalSet:", GeeProjectMemberKind::PrincipalSet},
};

std::optional<std::string> trimmed_string(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto trimmed = text::trim(value.get_ref<const std::string&>());
    return trimmed.empty() ? std::nullopt : std::optional(std::string(trimmed));
}

}  // namespace

void describe(json::RecordSchema<DetectGeeProjectMembersPayload>& schema) {
    schema.named("DetectGeeProjectMembersPayload", kModule, "前端入参。");
    schema.field("projectId", &DetectGeeProjectMembersPayload::project_id);
    schema.also_read_from_array();
}

void describe(json::EnumSchema<GeeProjectMemberKind>& schema) {
    using enum GeeProjectMemberKind;
    schema.named("GeeProjectMemberKind", kModule, "IAM 成员类型。");
    schema.variant("user", User);
    schema.variant("group", Group);
    schema.variant("serviceAccount", ServiceAccount);
    schema.variant("domain", Domain);
    schema.variant("principal", Principal);
    schema.variant("principalSet", PrincipalSet);
    schema.variant("allUsers", AllUsers);
    schema.variant("allAuthenticatedUsers", AllAuthenticatedUsers);
    schema.variant("unknown", Unknown);
}

void describe(json::RecordSchema<GeeProjectMemberSummary>& schema) {
    using T = GeeProjectMemberSummary;
    schema.named("GeeProjectMemberSummary", kModule, "单个成员及其角色。");
    schema.field("member", &T::member, "IAM 原始成员串，例如 `user:someone@example.com`。");
    schema.field("kind", &T::kind, "由前缀识别的成员类型。");
    schema.field("principal", &T::principal, "去掉前缀后的主体标识；对 `allUsers` 等特殊主体保留原值。");
    schema.field("roles", &T::roles, "该成员持有的全部角色（去重、按字节序升序）。");
}

void describe(json::RecordSchema<DetectGeeProjectMembersResult>& schema) {
    using T = DetectGeeProjectMembersResult;
    schema.named("DetectGeeProjectMembersResult", kModule, "探测结果。");
    schema.field("projectId", &T::project_id, "校验（去空白）后的项目 id。");
    schema.field("account", &T::account, "当前 ADC 账号；凭证未记录账号时为 `null`。");
    schema.field("members", &T::members, "每个成员一行，按类型、主体、成员串排序。");
    schema.field("bindingCount", &T::binding_count, "策略 `bindings` 的条目数。");
}

std::pair<GeeProjectMemberKind, std::string> parse_iam_member(std::string_view member) {
    const std::string whole(text::trim(member));
    if (whole == "allAuthenticatedUsers") return {GeeProjectMemberKind::AllAuthenticatedUsers, whole};
    if (whole == "allUsers") return {GeeProjectMemberKind::AllUsers, whole};
    for (const auto& [prefix, kind] : kPrefixes) {
        if (const auto rest = text::strip_prefix(whole, prefix)) {
            const auto principal = text::trim(*rest);
            return {kind, principal.empty() ? whole : std::string(principal)};
        }
    }
    return {GeeProjectMemberKind::Unknown, whole};
}

Result<DetectGeeProjectMembersResult> members_from_iam_answer(const Json& answer) {
    const Json* policy = nullptr;
    if (answer.is_object() && (answer.contains("bindings") || answer.contains("etag"))) {
        policy = &answer;
    } else if (answer.is_object() && answer.contains("policy")) {
        policy = &answer.at("policy");
    } else {
        return fail(AppError::gcloud("IAM 响应缺少 policy / bindings"));
    }
    if (!policy->is_object() || !policy->contains("bindings") || !policy->at("bindings").is_array()) {
        return fail(AppError::gcloud("IAM bindings 格式异常"));
    }
    const auto& bindings = policy->at("bindings");
    std::map<std::string, std::set<std::string>> roles_by_member;
    for (const auto& binding : bindings) {
        if (!binding.is_object() || !binding.contains("role") || !binding.contains("members")) continue;
        const auto role = trimmed_string(binding.at("role"));
        if (!role || !binding.at("members").is_array()) continue;
        for (const auto& member : binding.at("members")) {
            if (const auto name = trimmed_string(member)) roles_by_member[*name].insert(*role);
        }
    }
    DetectGeeProjectMembersResult result;
    result.binding_count = static_cast<std::uint32_t>(std::min<std::size_t>(bindings.size(), UINT32_MAX));
    for (const auto& [member, roles] : roles_by_member) {
        auto [kind, principal] = parse_iam_member(member);
        result.members.push_back({member, kind, std::move(principal), {roles.begin(), roles.end()}});
    }
    std::ranges::stable_sort(result.members, [](const auto& a, const auto& b) {
        return std::tie(a.kind, a.principal, a.member) < std::tie(b.kind, b.principal, b.member);
    });
    return result;
}

Result<DetectGeeProjectMembersResult> detect_gee_project_members(const DetectGeeProjectMembersPayload& payload) {
    OQ_TRY_ASSIGN(const auto id, validate_listed_project_id(payload.project_id));
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    const auto account = credentials.account ? text::trim(*credentials.account) : std::string_view();
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
    const auto url = net::UrlBuilder(base).path("/v3/projects/").segment(id).path(":getIamPolicy").str();
    OQ_TRY_ASSIGN(const auto answer,
                  google::send_google_api_request(client, "POST", url, access_token, Json::object(), std::nullopt));
    if (answer.status < 200 || answer.status > 299) {
        return fail(AppError::gcloud(fmt::format("读取项目 IAM 策略失败 (HTTP {}): {}", net::status_text(answer.status),
                                                 google::google_error_message(answer.body))));
    }
    OQ_TRY_ASSIGN(auto result, members_from_iam_answer(answer.body));
    result.project_id = id;
    if (!account.empty()) result.account = std::string(account);
    logs::info(kLogTarget, "项目成员探测完成 project_id={} members={} bindings={}", id, result.members.size(),
               result.binding_count);
    return result;
}

}  // namespace orbiquill::gee
