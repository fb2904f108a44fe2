#include "features/projects/add_projects.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <nlohmann/json.hpp>

#include "features/projects/create_steps.h"
#include "features/projects/project_ids.h"
#include "features/projects/project_status.h"
#include "google/billing_client.h"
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

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::add_projects";
constexpr const char* kConsumerRole = "roles/serviceusage.serviceUsageConsumer";
constexpr std::array<const char*, 4> kAllowedServices{kEarthEngineService, kCloudStorageService,
                                                      "aiplatform.googleapis.com", "bigquery.googleapis.com"};
constexpr std::size_t kDisplayNameLimit = 30;

std::string debug_optional(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", text::debug_quote(*value)) : "None";
}

struct Validated {
    std::string account;
    std::string project_id;
    std::string display_name;
    std::string purpose;
    std::string permission_template_id;
    std::vector<std::string> roles;
    std::vector<std::string> services;
    std::optional<std::string> billing_account_id;
};

Result<Validated> validate_payload(const CreateGeeProjectPayload& payload) {
    Validated valid;
    const auto account = google::usable_account(payload.account);
    if (!account) return fail(AppError::gcloud("无效的谷歌账号: " + payload.account));
    valid.account = *account;
    OQ_TRY_ASSIGN(valid.project_id, validate_new_project_id(payload.project_id));
    valid.display_name = std::string(text::trim(payload.display_name));
    if (valid.display_name.empty()) return fail(AppError::gcloud("显示名称不能为空"));
    if (text::char_count(valid.display_name) > kDisplayNameLimit) {
        return fail(AppError::gcloud("显示名称不能超过 30 个字符（Google Cloud Resource Manager v3）"));
    }
    OQ_TRY_ASSIGN(valid.purpose, normalize_purpose(payload.purpose));
    valid.permission_template_id = std::string(text::trim(payload.permission_template_id));
    if (valid.permission_template_id.empty()) {
        return fail(AppError::gcloud(fmt::format("字段 `{}` 不能为空", "permissionTemplateId")));
    }
    OQ_TRY_ASSIGN(valid.roles, resolve_role_template(payload.roles));
    OQ_TRY_ASSIGN(valid.services, normalize_enabled_apis(payload.enabled_apis));
    OQ_TRY_ASSIGN(valid.billing_account_id, validate_billing_account_id(payload.billing_account_id));
    return valid;
}

}  // namespace

void describe(json::RecordSchema<CreateGeeProjectPayload>& schema) {
    using T = CreateGeeProjectPayload;
    schema.named("CreateGeeProjectPayload", kModule, "前端创建项目入参（与创建项目弹窗确认时提交的 payload 对齐）。");
    schema.field("account", &T::account);
    schema.field("projectId", &T::project_id);
    schema.field("displayName", &T::display_name);
    schema.field("purpose", &T::purpose, "用途：`noncommercial`（兼容旧值 `commercialOrResearch` → 映射为非商业）。");
    schema.field("billingAccountId", &T::billing_account_id);
    schema.field("permissionTemplateId", &T::permission_template_id);
    schema.field("roles", &T::roles);
    schema.field("enabledApis", &T::enabled_apis);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<CreateGeeProjectResult>& schema) {
    using T = CreateGeeProjectResult;
    schema.named("CreateGeeProjectResult", kModule, "项目创建结果。");
    schema.field("projectId", &T::project_id);
    schema.field("displayName", &T::display_name);
    schema.field("account", &T::account);
    schema.field("organizationId", &T::organization_id);
    schema.field("billingAccountId", &T::billing_account_id);
    schema.field("billingEnabled", &T::billing_enabled);
    schema.field("enabledApis", &T::enabled_apis);
    schema.field("appliedRoles", &T::applied_roles);
    schema.field("purpose", &T::purpose);
    schema.field("permissionTemplateId", &T::permission_template_id);
    schema.field("registrationState", &T::registration_state);
    schema.field("registrationUrl", &T::registration_url);
    schema.field("requiresManualRegistration", &T::requires_manual_registration);
    schema.field("isRegistered", &T::is_registered);
    schema.field("isFirstFinished", &T::is_first_finished);
}

void describe(json::RecordSchema<GeeProjectCreateFinishedPayload>& schema) {
    using T = GeeProjectCreateFinishedPayload;
    schema.named("GeeProjectCreateFinishedPayload", kModule, "`gee-project-create-finished` 事件负载。");
    schema.field("taskId", &T::task_id);
    schema.field("status", &T::status);
    schema.field("result", &T::result);
    schema.field("message", &T::message);
}

Result<std::string> normalize_purpose(const std::string& purpose) {
    const auto trimmed = text::trim(purpose);
    if (trimmed.empty()) return fail(AppError::gcloud("字段 `purpose` 不能为空"));
    const auto lower = text::to_ascii_lower(trimmed);
    if (lower == "noncommercial" || lower == "non-commercial" || lower == "commercialorresearch") {
        return std::string("noncommercial");
    }
    return fail(AppError::gcloud(fmt::format("当前仅支持非商业用途（`{}`），收到: {}", "noncommercial", trimmed)));
}

Result<std::vector<std::string>> resolve_role_template(const std::vector<std::string>& roles) {
    if (roles.empty()) return fail(AppError::gcloud("roles 不能为空，请选择权限模版"));
    std::vector<std::string> resolved;
    for (const auto& entry : roles) {
        std::string role(text::trim(entry));
        if (role.empty()) continue;
        if (!role.starts_with("roles/")) {
            return fail(AppError::gcloud(fmt::format("非法 IAM 角色 `{}`：必须以 `roles/` 开头", role)));
        }
        if (role == "roles/earthengine.user") {
            logs::warn(kAddProjectsLogTarget, "角色 `{}` 非官方预定义角色，映射为 `{}`", role,
                       "roles/earthengine.writer");
            role = "roles/earthengine.writer";
        }
        if (std::ranges::find(resolved, role) == resolved.end()) resolved.push_back(std::move(role));
    }
    if (std::ranges::find(resolved, kConsumerRole) == resolved.end()) resolved.insert(resolved.begin(), kConsumerRole);
    return resolved;
}

Result<std::vector<std::string>> normalize_enabled_apis(const std::vector<std::string>& services) {
    if (services.empty()) return fail(AppError::gcloud("enabledApis 不能为空"));
    std::vector<std::string> wanted{kEarthEngineService, kCloudStorageService};
    for (const auto& entry : services) {
        const std::string service(text::trim(entry));
        if (service.empty()) continue;
        if (std::ranges::find(kAllowedServices, service) == kAllowedServices.end()) {
            return fail(AppError::gcloud(
                fmt::format("不支持的 API 服务 `{}`（允许：{}）", service, fmt::join(kAllowedServices, ", "))));
        }
        wanted.push_back(service);
    }
    std::vector<std::string> ordered;
    for (const char* allowed : kAllowedServices) {
        if (std::ranges::find(wanted, allowed) != wanted.end()) ordered.emplace_back(allowed);
    }
    return ordered;
}

Result<std::optional<std::string>> validate_billing_account_id(const std::optional<std::string>& id) {
    if (!id || text::is_blank(*id)) return std::optional<std::string>();
    auto trimmed = text::trim(*id);
    if (const auto rest = text::strip_prefix(trimmed, "billingAccounts/")) trimmed = text::trim(*rest);
    if (trimmed.empty()) return fail(AppError::gcloud("结算账号 ID 无效"));
    if (!text::is_alphanumeric_or(trimmed, "-")) {
        return fail(AppError::gcloud(fmt::format("结算账号 ID 含非法字符: {}", trimmed)));
    }
    return std::optional(std::string(trimmed));
}

AppError rollback_created_project(ProjectTaskContext& context, const std::string& project_id,
                                  const net::HttpClient& client, const std::string& access_token,
                                  const std::string& step, const AppError& error) {
    emit_add_projects_log_line(context, fmt::format("步骤 `{}` 失败，正在回滚删除项目 {}…", step, project_id));
    logs::error(kAddProjectsLogTarget, "步骤 `{}` 失败，回滚删除项目 {}: {}", step, project_id, error.fmt_display());
    const auto deleted = [&]() -> Result<> {
        OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
        const auto url = net::UrlBuilder(base).path("/v3/projects/").segment(project_id).str();
        OQ_TRY_ASSIGN(const auto answer,
                      google::send_google_api_request(client, "DELETE", url, access_token, std::nullopt, std::nullopt));
        if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404) return {};
        return fail(AppError::gcloud(
            fmt::format("删除项目失败 (HTTP {}): {}", answer.status, google::google_error_message(answer.body))));
    }();
    if (deleted) {
        emit_add_projects_log_line(context, fmt::format("已回滚删除半成品项目 {}", project_id));
        return AppError::gcloud(
            fmt::format("{} 失败: {}（已删除半成品项目 {}）", step, error.fmt_display(), project_id));
    }
    const auto reason = deleted.error().fmt_display();
    logs::error(kAddProjectsLogTarget, "回滚删除项目 {} 失败: {}", project_id, reason);
    return AppError::gcloud(fmt::format("{} 失败: {}；且回滚删除项目失败: {}（请手动清理 projects/{}）", step,
                                        error.fmt_display(), reason, project_id));
}

Result<CreateGeeProjectResult> create_gee_project(ProjectTaskContext& context, const CreateGeeProjectPayload& payload,
                                                  const std::optional<std::string>& organization_hint) {
    report_create_project_progress(context, 0.03, "validatingParams");
    OQ_TRY_ASSIGN(const auto valid, validate_payload(payload));
    emit_add_projects_log_line(context, fmt::format("参数校验通过 project_id={} apis={} roles={}", valid.project_id,
                                                    valid.services.size(), valid.roles.size()));

    report_create_project_progress(context, 0.05, "readingAdc");
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    OQ_TRY(google::ensure_adc_account_matches(credentials, valid.account));

    report_create_project_progress(context, 0.07, "exchangingToken");
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    emit_add_projects_log_line(context, "ADC 身份对齐完成，已获取 access token");
    const CreateSession session{client, access_token};

    report_create_project_progress(context, 0.10, "resolvingOrg");
    OQ_TRY_ASSIGN(const auto organization, resolve_project_organization(session, organization_hint));
    emit_add_projects_log_line(context, organization ? fmt::format("将在组织 {} 下创建项目", *organization)
                                                     : std::string("未绑定组织，按个人账号路径创建"));
    logs::info(kAddProjectsLogTarget, "开始创建项目 project_id={} account={} org={} purpose={}", valid.project_id,
               valid.account, debug_optional(organization), valid.purpose);

    report_create_project_progress(context, 0.15, "submittingCreate");
    OQ_TRY(submit_project_create(session, valid.project_id, valid.display_name, organization, valid.purpose, context));
    emit_add_projects_log_line(context, fmt::format("项目 {} 已创建并就绪", valid.project_id));

    const auto rollback = [&](const std::string& step, const AppError& error) {
        return fail(rollback_created_project(context, valid.project_id, client, access_token, step, error));
    };
    bool billing_enabled = false;
    if (valid.billing_account_id) {
        report_create_project_progress(context, 0.50, "validatingBilling");
        if (auto open = check_billing_account_open(session, *valid.billing_account_id); !open) {
            return rollback("绑定结算账号前校验", open.error());
        }
        report_create_project_progress(context, 0.55, "linkingBilling");
        if (auto linked = link_billing_account(session, valid.project_id, *valid.billing_account_id); !linked) {
            return rollback("绑定结算账号", linked.error());
        }
        billing_enabled = true;
        google::invalidate_billing_accounts_cache();
        emit_add_projects_log_line(context, fmt::format("已绑定结算账号 {}", *valid.billing_account_id));
    } else {
        report_create_project_progress(context, 0.55, "skipBilling");
        emit_add_projects_log_line(context, "未提供结算账号，跳过绑定");
    }

    report_create_project_progress(context, 0.65, fmt::format("enablingApis|{}", valid.services.size()));
    if (auto enabled = enable_project_apis(session, valid.project_id, valid.services, context); !enabled) {
        return rollback("开通 API", enabled.error());
    }
    emit_add_projects_log_line(context, "全部目标 API 已开通");

    report_create_project_progress(context, 0.82, "injectingIam");
    if (auto granted = grant_project_roles(session, valid.project_id, valid.account, valid.roles); !granted) {
        return rollback("注入 IAM 角色", granted.error());
    }
    emit_add_projects_log_line(context, fmt::format("已注入 {} 个 IAM 角色", valid.roles.size()));

    report_create_project_progress(context, 0.92, "selfCheck");
    if (auto checked = self_check_created_project(session, valid.project_id, valid.billing_account_id, billing_enabled,
                                                  valid.services);
        !checked) {
        return rollback("创建后自检", checked.error());
    }
    emit_add_projects_log_line(context, "项目自检通过");

    report_create_project_progress(context, 0.96, "readingEeRegistration");
    auto registration = fetch_ee_registration(client, access_token, valid.project_id);
    if (!registration) return rollback("读取 Earth Engine 注册状态", registration.error());

    CreateGeeProjectResult result{.project_id = valid.project_id,
                                  .display_name = valid.display_name,
                                  .account = valid.account,
                                  .organization_id = organization,
                                  .billing_account_id = valid.billing_account_id,
                                  .billing_enabled = billing_enabled,
                                  .enabled_apis = valid.services,
                                  .applied_roles = valid.roles,
                                  .purpose = valid.purpose,
                                  .permission_template_id = valid.permission_template_id,
                                  .registration_state = registration->registration_state,
                                  .registration_url = registration->registration_url};
    if (is_ee_registered(result.registration_state)) {
        emit_add_projects_log_line(context, fmt::format("Earth Engine 已注册，状态: {}", result.registration_state));
        logs::info(kAddProjectsLogTarget, "项目创建成功 project_id={} billing={} ee_state={}", result.project_id,
                   billing_enabled, result.registration_state);
        report_create_project_progress(context, 1.0, "createProjectDone");
        result.is_registered = true;
        return result;
    }
    report_create_project_progress(context, 0.97, "eeRegisterNoncommercial");
    emit_add_projects_log_line(context, fmt::format("打开注册页: {}", result.registration_url));
    if (const auto opened = context.app().opener().open_url(result.registration_url); !opened) {
        emit_add_projects_log_line(
            context, fmt::format("无法自动打开浏览器，请手动访问: {} ({})", result.registration_url, opened.error()));
    } else {
        emit_add_projects_log_line(context, "已在系统浏览器打开 Earth Engine 注册页");
    }
    logs::info(kAddProjectsLogTarget, "GCP 项目已就绪 project_id={}，等待 Earth Engine 注册 state={}",
               result.project_id, result.registration_state);
    result.requires_manual_registration = true;
    result.is_first_finished = true;
    return result;
}

void emit_gee_project_create_finished(App& app, const std::string& task_id, const std::string& status,
                                      const std::optional<CreateGeeProjectResult>& result,
                                      const std::optional<std::string>& message) {
    std::ignore =
        app.emit(kCreateFinishedEvent, json::encode(GeeProjectCreateFinishedPayload{task_id, status, result, message}));
}

}  // namespace orbiquill::gee
