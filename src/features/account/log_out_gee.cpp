#include "features/account/log_out_gee.h"

#include <fmt/format.h>

#include "features/account/gcloud_login.h"
#include "features/projects/ee_registration_poll.h"
#include "features/toolchain/tools.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr std::string_view kTarget = "log_out_gee";

bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

bool revoke_refresh_token(const std::string& base, const std::string& refresh_token) {
    const auto client = google::build_google_http_client(google::kGoogleRequestTimeout);
    if (!client) {
        logs::warn(kTarget, "创建 HTTP 客户端失败，跳过 revoke: {}", client.error().fmt_display());
        return false;
    }
    const auto sent = client->send({.method = "POST",
                                    .url = net::UrlBuilder(base).path("/revoke").str(),
                                    .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                    .body = net::form_encode({{"token", refresh_token}}),
                                    .timeout = kRevokeTimeout});
    if (!sent) {
        logs::warn(kTarget, "远端 revoke 网络失败（继续本地清理）: {}", google::masked(sent.error()));
        return false;
    }
    if ((sent->status >= 200 && sent->status <= 299) || sent->status == 400) {
        logs::info(kTarget, "远端 refresh_token revoke 完成 status={}", net::status_text(sent->status));
        return true;
    }
    logs::warn(kTarget, "远端 revoke 非成功状态: {}", net::status_text(sent->status));
    return false;
}

void revoke_cli_credentials(const fs::path& root, std::stop_token stop) {
    auto command = welcome::new_gcloud_command(root);
    if (!command) {
        logs::warn(kTarget, "准备 gcloud 失败，跳过 auth revoke: {}", command.error().fmt_display());
        return;
    }
    command->args = {"auth", "revoke", "--all", "--quiet"};
    const auto ran = platform::run_process(*command, std::move(stop), welcome::kGcloudRunLimit);
    if (!ran) {
        logs::warn(kTarget, "执行 gcloud auth revoke 失败（可忽略）: {}", ran.error().message());
    } else if (!ran->status.success()) {
        logs::warn(kTarget, "gcloud auth revoke 未完全成功（可忽略）: {}", welcome::decode_trimmed_output(ran->err));
    } else {
        logs::info(kTarget, "私有 gcloud auth revoke --all 成功");
    }
}

std::optional<std::string> trimmed_account(const std::optional<std::string>& value) {
    const std::string trimmed(text::trim(value.value_or("")));
    return trimmed.empty() ? std::nullopt : std::optional(std::string(trimmed));
}

Result<GeeLogoutResult> logout_admitted(config::GlobalConfigState& state, std::stop_token stop) {
    // A refused address fails the sign-out before anything is sent or deleted.
    OQ_TRY_ASSIGN(const auto oauth_base, overrides::kGoogleOAuth.resolve());
    const auto root = sandbox::resolve_data_root();
    const auto adc = google::adc_file_path(root);
    // An unreadable file counts as no credentials; it is still deleted below.
    const auto credentials = google::load_adc_credentials_if_present(root).value_or(std::nullopt);

    GeeLogoutResult result;
    result.previous_account = credentials ? trimmed_account(credentials->account) : std::nullopt;
    if (!result.previous_account) result.previous_account = trimmed_account(state.snapshot().gcloud.active_account);

    if (!credentials && !is_plain_file(adc)) {
        google::clear_access_token_cache();
        OQ_TRY(clear_gcloud_session(state));
        result.success = result.local_cleared = true;
        result.message = "当前未登录 Google 账号";
        return result;
    }
    if (credentials) {
        const std::string refresh_token(text::trim(credentials->refresh_token.value_or("")));
        if (!refresh_token.empty()) result.revoked_remote = revoke_refresh_token(oauth_base, refresh_token);
    }

    std::error_code error;
    if (fs::exists(fs::symlink_status(adc, error))) {
        if (!fs::remove(adc, error)) {
            return fail(AppError::gcloud(fmt::format("删除 ADC 凭证失败 ({}): {}", display(adc), error.message())));
        }
        logs::info(kTarget, "已删除 ADC: {}", display(adc));
    }
    revoke_cli_credentials(root, std::move(stop));
    google::clear_access_token_cache();
    OQ_TRY(clear_gcloud_session(state));

    if (is_plain_file(adc)) {
        result.message = "退出未完成：本地 ADC 文件仍存在";
    } else {
        result.success = result.local_cleared = true;
        result.message =
            result.revoked_remote ? "已退出 Google 账号，并撤销远端令牌" : "已退出 Google 账号（本地凭证已清除）";
    }
    return result;
}

std::string debug_optional(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", text::debug_quote(*value)) : "None";
}

}  // namespace

void describe(json::RecordSchema<GeeLogoutResult>& schema) {
    using T = GeeLogoutResult;
    schema.named("GeeLogoutResult", "orbiquill_lib::services::dashboard::gee::log_out_gee", "退出结果。");
    schema.field("success", &T::success, "整体是否达到「本地已登出」终态。");
    schema.field("previousAccount", &T::previous_account, "退出前快照到的账号（可能为空）。");
    schema.field("revokedRemote", &T::revoked_remote, "远端 revoke 是否成功。");
    schema.field("localCleared", &T::local_cleared, "本地 ADC + settings 是否已清干净。");
    schema.field("message", &T::message);
}

void describe(json::RecordSchema<GeeReloginStart>& schema) {
    using T = GeeReloginStart;
    schema.named("GeeReloginStart", "orbiquill_lib::services::dashboard::gee::relogin_gee", "重新登录启动结果。");
    schema.field("logout", &T::logout, "先退出的结果摘要。");
    schema.field("authUrl", &T::auth_url, "浏览器授权链接。");
}

Result<GeeLogoutResult> logout_gee_account(config::GlobalConfigState& state, std::stop_token stop,
                                           EeRegistrationPollRegistry* polls) {
    OQ_TRY(welcome::admit_logout());
    // Left running, they would check with credentials that are gone, or with those of the next account.
    if (const auto stopped = polls ? cancel_all_ee_registration_polls(*polls) : 0; stopped > 0) {
        logs::info(kTarget, "已取消 EE 注册后台轮询 {} 个", stopped);
    }
    auto result = logout_admitted(state, std::move(stop));
    welcome::clear_logout_in_progress();
    return result;
}

Result<GeeReloginStart> relogin_gee_account(App& app, config::GlobalConfigState& state) {
    OQ_TRY_ASSIGN(auto logout,
                  logout_gee_account(state, app.runtime().stop_token(), app.try_state<EeRegistrationPollRegistry>()));
    if (!logout.local_cleared) return fail(AppError::gcloud("重新登录前退出失败: " + logout.message));
    OQ_TRY_ASSIGN(auto started, welcome::start_gcloud_adc_login(app));
    logs::info("relogin_gee", "已完成清场并启动重新登录 previous={}", debug_optional(logout.previous_account));
    return GeeReloginStart{std::move(logout), std::move(started.auth_url)};
}

Result<> clear_gcloud_session(config::GlobalConfigState& state) {
    OQ_TRY(config::clear_gcloud_session_settings(state));
    logs::info(kTarget, "已清空 settings.gcloud 会话字段");
    return {};
}

Result<GeeLogoutResult> logout_gee_account_cmd(App& app) try {
    auto* state = app.try_state<config::GlobalConfigState>();
    if (!state) return fail(AppError::other("配置状态不可用"));
    return logout_gee_account(*state, app.runtime().stop_token(), app.try_state<EeRegistrationPollRegistry>());
} catch (...) {
    return fail(AppError::other("Google 退出任务异常终止: " + logs::current_exception_reason()));
}

Result<GeeReloginStart> relogin_gee_account_cmd(App& app) try {
    auto* state = app.try_state<config::GlobalConfigState>();
    if (!state) return fail(AppError::other("配置状态不可用"));
    return relogin_gee_account(app, *state);
} catch (...) {
    return fail(AppError::other("Google 重新登录任务异常终止: " + logs::current_exception_reason()));
}

}  // namespace orbiquill::gee
