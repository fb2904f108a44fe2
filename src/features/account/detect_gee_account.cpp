#include "features/account/detect_gee_account.h"

#include <fmt/format.h>

#include "features/account/gcloud_login.h"
#include "features/account/gcp_organizations.h"
#include "features/account/userinfo_probe.h"
#include "features/toolchain/tools.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "json/reader.h"
#include "logs/log.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_gee_account";

config::GCloudOrganizationEntry to_entry(const GeeOrganizationSummary& organization) {
    return {organization.organization_id, organization.display_name.value_or(""),
            organization.directory_customer_id.value_or(""), organization.can_create_projects};
}

std::string debug_optional(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", text::debug_quote(*value)) : "None";
}

// Standard output of a gcloud run that ended well; none for a failed run. A run that cannot start is an error.
Result<std::optional<std::string>> gcloud_output(const fs::path& root, std::vector<std::string> args,
                                                 std::string_view start_failure, std::stop_token stop) {
    OQ_TRY_ASSIGN(auto command, welcome::new_gcloud_command(root));
    command.args = std::move(args);
    const auto ran = platform::run_process(command, std::move(stop), welcome::kGcloudRunLimit);
    if (!ran) {
        if (ran.error() != std::errc::timed_out) {
            return fail(AppError::gcloud(fmt::format("{}: {}", start_failure, ran.error().message())));
        }
        logs::warn(kDetectLogTarget, "gcloud {} 超过 {} 分钟，已终止", command.args.front(),
                   welcome::kGcloudRunLimit.count());
        return std::nullopt;
    }
    if (!ran->status.success()) return std::nullopt;
    return welcome::decode_trimmed_output(ran->out);
}

Result<std::optional<std::string>> account_from_cli_config(const fs::path& root, std::stop_token stop) {
    OQ_TRY_ASSIGN(const auto output, gcloud_output(root, {"config", "get-value", "account", "--quiet"},
                                                   "读取 gcloud account 失败", std::move(stop)));
    return output ? google::usable_account(*output) : std::nullopt;
}

Result<std::optional<std::string>> account_from_cli_list(const fs::path& root, std::stop_token stop) {
    OQ_TRY_ASSIGN(const auto output, gcloud_output(root, {"auth", "list", "--format=json", "--quiet"},
                                                   "列出 gcloud 账号失败", std::move(stop)));
    if (!output || output->empty()) return std::nullopt;
    const auto list = json::parse(*output);
    if (!list || !list->is_array()) return std::nullopt;
    const auto account_of = [](const Json& entry) -> std::optional<std::string> {
        const auto* account = google::text_at(entry, "account");
        return account ? google::usable_account(*account) : std::nullopt;
    };
    for (const auto& entry : *list) {
        const auto* status = google::text_at(entry, "status");
        if (status && text::equals_ignore_ascii_case(text::trim(*status), "ACTIVE")) {
            if (auto account = account_of(entry)) return account;
        }
    }
    for (const auto& entry : *list) {
        if (auto account = account_of(entry)) return account;
    }
    return std::nullopt;
}

struct Identity {
    std::optional<std::string> account;
    std::optional<std::string> username;
};

Result<Identity> find_identity(const fs::path& root, const google::AdcCredentials& credentials,
                               const std::string& access_token, const std::stop_token& stop) {
    const auto from_email = [](std::string account) {
        auto username = username_from_email(account);
        return Identity{std::move(account), std::move(username)};
    };
    if (auto account = google::usable_account(credentials.account.value_or(""))) return from_email(std::move(*account));
    OQ_TRY_ASSIGN(auto configured, account_from_cli_config(root, stop));
    if (configured) return from_email(std::move(*configured));
    OQ_TRY_ASSIGN(auto listed, account_from_cli_list(root, stop));
    if (listed) return from_email(std::move(*listed));
    if (auto info = fetch_google_userinfo(root, access_token, stop)) {
        auto username = non_empty_trimmed(info->name).value_or(username_from_email(info->email));
        return Identity{std::move(info->email), std::move(username)};
    }
    return Identity{};
}

}  // namespace

void describe(json::RecordSchema<GeeOrganizationSummary>& schema) {
    using T = GeeOrganizationSummary;
    schema.named("GeeOrganizationSummary", kModule, "账号可见的 GCP 组织摘要。");
    schema.field("organizationId", &T::organization_id, "组织数字 id（`organizations/123` 中的 123）。");
    schema.field("displayName", &T::display_name, "控制台显示名，通常为 Workspace 主域名。");
    schema.field("directoryCustomerId", &T::directory_customer_id, "Workspace 目录客户 id。");
    schema.field("canCreateProjects", &T::can_create_projects, "是否拥有 `resourcemanager.projects.create`。");
}

void describe(json::RecordSchema<GeeAccountDetectResult>& schema) {
    using T = GeeAccountDetectResult;
    schema.named("GeeAccountDetectResult", kModule, "私有 gcloud 当前账号探测结果。");
    schema.field("isLog", &T::is_log, "是否已登录（ADC 可用）。");
    schema.field("account", &T::account, "Google 账号邮箱。");
    schema.field("username", &T::username, "显示名，或邮箱 @ 之前的部分。");
    schema.field("organization", &T::organization, "当前组织。");
    schema.field("organizations", &T::organizations, "账号可见的全部组织。");
    schema.field("canCreateProjects", &T::can_create_projects,
                 "是否允许在本软件内新建项目：无组织（个人路径）或当前组织可建项。");
}

Result<GeeAccountDetectResult> detect_gee_account(const std::optional<std::string>& stored_organization,
                                                  std::stop_token stop) {
    const auto root = sandbox::resolve_data_root();
    logs::info(kDetectLogTarget, "开始探测私有 gcloud 账号…");
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials_if_present(root));
    if (!credentials) {
        logs::info(kDetectLogTarget, "私有 gcloud 未登录（无 ADC 凭证）");
        return GeeAccountDetectResult{};
    }
    // A refused address fails the detection before anything is sent.
    OQ_TRY(overrides::kCloudResourceManager.resolve());
    OQ_TRY(overrides::kGoogleUserInfo.resolve());
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(*credentials));
    OQ_TRY_ASSIGN(auto identity, find_identity(root, *credentials, access_token, stop));

    GeeAccountDetectResult result{.is_log = true, .account = identity.account, .username = identity.username};
    result.organizations = detect_gcp_organizations(client, access_token);
    result.organization = select_active_organization(result.organizations, stored_organization);
    result.can_create_projects =
        result.organizations.empty() || (result.organization && result.organization->can_create_projects);

    const auto active =
        result.organization
            ? std::optional(result.organization->display_name.value_or(result.organization->organization_id))
            : std::nullopt;
    logs::info(kDetectLogTarget, "私有 gcloud 已登录 account={} username={} orgs={} active={} can_create={}",
               debug_optional(result.account), debug_optional(result.username), result.organizations.size(),
               debug_optional(active), result.can_create_projects);
    return result;
}

std::string username_from_email(const std::string& email) {
    const auto at = email.find('@');
    return at == std::string::npos || at == 0 ? email : email.substr(0, at);
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& value) {
    if (!value || text::is_blank(*value)) return std::nullopt;
    return value;
}

void apply_account_detection_to_settings(config::GCloudConfig& gcloud, const GeeAccountDetectResult& detection) {
    gcloud = {.executable_path = gcloud.executable_path, .current_project = gcloud.current_project};
    if (!detection.is_log) return;

    gcloud.active_account = detection.account.value_or("");
    gcloud.username = detection.username.value_or("");
    for (const auto& organization : detection.organizations) gcloud.organizations.push_back(to_entry(organization));
    if (detection.organization) {
        const auto active = to_entry(*detection.organization);
        gcloud.organization_id = active.organization_id;
        gcloud.organization_display_name = active.display_name;
        gcloud.organization_directory_customer_id = active.directory_customer_id;
    }
}

Result<config::AppSettings> store_gee_account_settings(config::GlobalConfigState& state,
                                                       const GeeAccountDetectResult& detection) {
    return state.update(
        [&](config::AppSettings& settings) { apply_account_detection_to_settings(settings.gcloud, detection); });
}

}  // namespace orbiquill::gee
