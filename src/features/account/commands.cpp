#include "features/account/commands.h"

#include <fmt/format.h>

#include "commands/registry.h"
#include "features/account/gcloud_login.h"
#include "features/account/log_out_gee.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::commands";

std::optional<std::string> trimmed_or_none(const std::string& value) {
    const auto trimmed = text::trim(value);
    return trimmed.empty() ? std::nullopt : std::optional(std::string(trimmed));
}

std::optional<config::GCloudOrganizationEntry> clone_active_organization(const config::GCloudOrganizationEntry* entry) {
    return entry ? std::optional(*entry) : std::nullopt;
}

}  // namespace

void describe(json::RecordSchema<SetActiveGeeOrganizationPayload>& schema) {
    schema.named("SetActiveGeeOrganizationPayload", kModule, "设置当前组织入参。");
    schema.field("organizationId", &SetActiveGeeOrganizationPayload::organization_id);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<SetActiveGeeOrganizationResult>& schema) {
    using T = SetActiveGeeOrganizationResult;
    schema.named("SetActiveGeeOrganizationResult", kModule, "设置当前组织结果（供 TopBar / GEE 页同步）。");
    schema.field("organization", &T::organization);
    schema.field("organizations", &T::organizations);
    schema.field("canCreateProjects", &T::can_create_projects);
}

Result<GeeAccountDetectResult> detect_gee_account_cmd(App& app, config::GlobalConfigState& config) try {
    const auto stored = trimmed_or_none(config.snapshot().gcloud.organization_id);
    OQ_TRY_ASSIGN(auto detection, detect_gee_account(stored, app.runtime().stop_token()));
    if (const auto saved = store_gee_account_settings(config, detection); !saved) {
        logs::warn(kDetectLogTarget, "账号/组织写入 settings.json 失败: {}", saved.error().fmt_display());
    }
    return detection;
} catch (...) {
    return fail(AppError::other("GEE 账号探测任务异常终止: " + logs::current_exception_reason()));
}

Result<SetActiveGeeOrganizationResult> set_active_gee_organization_cmd(App& app,
                                                                       const SetActiveGeeOrganizationPayload& payload,
                                                                       config::GlobalConfigState& config) {
    const std::string id(text::trim(payload.organization_id));
    if (id.empty()) return fail(AppError::other("organizationId 不能为空"));

    const auto chosen = [&] {
        const auto settings = config.snapshot();
        const config::GCloudOrganizationEntry* found = nullptr;
        for (const auto& entry : settings.gcloud.organizations) {
            if (entry.organization_id == id) {
                found = &entry;
                break;
            }
        }
        return clone_active_organization(found);
    }();
    if (!chosen) return fail(AppError::other(fmt::format("组织 `{}` 不在已探测列表中，请先刷新 Google 账号", id)));
    OQ_TRY(config::store_active_organization_setting(config, chosen->organization_id, chosen->display_name,
                                                     chosen->directory_customer_id));

    SetActiveGeeOrganizationResult result;
    for (const auto& entry : config.snapshot().gcloud.organizations) {
        result.organizations.push_back(organization_summary_from_entry(entry));
    }
    result.organization = organization_summary_from_entry(*chosen);
    result.can_create_projects = result.organizations.empty() || result.organization->can_create_projects;

    const auto emitted = app.emit("gee-active-organization-changed", json::encode(result));
    if (!emitted) logs::warn(kDetectLogTarget, "推送 gee-active-organization-changed 失败: {}", emitted.error());
    return result;
}

GeeOrganizationSummary organization_summary_from_entry(const config::GCloudOrganizationEntry& entry) {
    return {.organization_id = entry.organization_id,
            .display_name = trimmed_or_none(entry.display_name),
            .directory_customer_id = trimmed_or_none(entry.directory_customer_id),
            .can_create_projects = entry.can_create_projects};
}

}  // namespace orbiquill::gee

namespace orbiquill::features::account {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    auto sign_in = table.section(CommandSection::SignIn);
    sign_in.add("verify_welcome_environment_cmd", Async, "登录前环境自检。", welcome::verify_welcome_environment_cmd,
                "app");
    sign_in.add("check_welcome_gcloud_login", Async, "检查 Google ADC 是否已登录。",
                welcome::check_welcome_gcloud_login, "app");
    sign_in.add("start_welcome_gcloud_login", Async,
                "Starts `gcloud auth application-default login`, returns the authorisation URL, and announces "
                "completion with the event `welcome-gcloud-auth-finished`.",
                welcome::start_welcome_gcloud_login, "app");

    auto account = table.section(CommandSection::GoogleAccount);
    account.add("detect_gee_account_cmd", Async, "探测私有目录 gcloud 是否登录，并将账号 / 组织写入 `settings.json`。",
                gee::detect_gee_account_cmd, "app", "config");
    account.add("set_active_gee_organization_cmd", Async,
                "切换当前选用的 GCP 组织（必须已在探测落盘的 `organizations` 列表中）。",
                gee::set_active_gee_organization_cmd, "app", "payload", "config");
    account.add("logout_gee_account_cmd", Async, "退出私有目录 Google ADC 账号（幂等；远端 revoke 尽力）。",
                gee::logout_gee_account_cmd, "app");
    account.add("relogin_gee_account_cmd", Async, "先幂等退出，再启动 ADC 登录；返回授权 URL。",
                gee::relogin_gee_account_cmd, "app");
}

}  // namespace orbiquill::features::account
