#include "google/google_auth.h"

#include <fmt/format.h>

#include <mutex>

#include "json/codec.h"
#include "logs/log.h"
#include "logs/redact.h"
#include "logs/secret_registry.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "platform/outside_file.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::google {
namespace {

constexpr std::string_view kLogTarget = "google_auth";
constexpr std::chrono::seconds kExpiryMargin{90};
constexpr std::chrono::seconds kShortestReuse{30};
constexpr std::chrono::seconds kReuseWithoutLifetime{3410};
// A credentials file holds a few hundred bytes.
constexpr std::size_t kMaxCredentialsBytes = 1 << 20;
// Far beyond any real token, and far from overflowing the clock.
constexpr std::uint64_t kLongestLifetime = 10ull * 365 * 24 * 3600;

struct CachedToken {
    std::string access_token;
    std::string refresh_token;  // the key
    std::chrono::steady_clock::time_point reuse_until;
};

struct AccessTokenCache {
    std::mutex mutex;
    std::optional<CachedToken> entry;
};

AccessTokenCache& token_cache() {
    static AccessTokenCache cache;
    return cache;
}

AppError auth_error(std::string message) {
    return AppError::gcloud(std::move(message));
}

Result<std::string> required_field(const std::optional<std::string>& value, std::string_view key) {
    const std::string trimmed(text::trim(value.value_or("")));
    if (trimmed.empty()) return fail(auth_error(fmt::format("ADC 缺少 {}", key)));
    return std::string(trimmed);
}

AppError oauth_network_error(const std::string& reason) {
    return auth_error("OAuth 换取 access token 网络失败: " + masked(reason));
}

AppError oauth_parse_error(const std::string& reason) {
    return auth_error("解析 OAuth 响应失败: " + masked(reason));
}

AppError missing_access_token_error() {
    return auth_error("OAuth 响应缺少 access_token");
}

std::string trim_access_token(const std::string& token) {
    return std::string(text::trim(token));
}

Result<std::string> refresh_access_token(const AdcCredentials& credentials, const std::string& refresh_token,
                                         CachedToken& fresh) {
    logs::info(kLogTarget, "向 Google OAuth 刷新 access token…");
    OQ_TRY_ASSIGN(const auto client, build_google_http_client(kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto client_id, required_field(credentials.client_id, "client_id"));
    OQ_TRY_ASSIGN(const auto client_secret, required_field(credentials.client_secret, "client_secret"));
    logs::register_secret(client_secret);
    OQ_TRY_ASSIGN(const auto base, overrides::kGoogleOAuth.resolve());

    const auto sent = client.send({.method = "POST",
                                   .url = net::UrlBuilder(base).path("/token").str(),
                                   .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   .body = net::form_encode({{"grant_type", "refresh_token"},
                                                             {"client_id", client_id},
                                                             {"client_secret", client_secret},
                                                             {"refresh_token", refresh_token}})});
    if (!sent) return fail(oauth_network_error(sent.error()));
    if (!sent->complete) return fail(oauth_parse_error("the answer's body ended early"));
    const auto answer = json::decode_text<OAuthTokenResponse>(sent->body);
    if (!answer) return fail(oauth_parse_error(answer.error()));

    if (sent->status < 200 || sent->status > 299) {
        const auto reason = answer->error_description ? *answer->error_description
                            : answer->error           ? *answer->error
                                                      : "HTTP " + net::status_text(sent->status);
        return fail(auth_error("OAuth 换取 access token 失败: " + masked(reason)));
    }
    const auto token = trim_access_token(answer->access_token.value_or(""));
    if (token.empty()) return fail(missing_access_token_error());
    logs::register_secret(token);
    fresh = {token, refresh_token, current_clock().steady_now() + access_token_reuse(answer->expires_in)};
    return token;
}

}  // namespace

void describe(json::RecordSchema<AdcCredentials>& schema) {
    using T = AdcCredentials;
    schema.named("AdcCredentials", "orbiquill_lib::services::dashboard::gee::google_auth");
    schema.field("type", &T::type);
    schema.field("client_id", &T::client_id);
    schema.field("client_secret", &T::client_secret);
    schema.field("refresh_token", &T::refresh_token);
    schema.field("account", &T::account);
}

void describe(json::RecordSchema<OAuthTokenResponse>& schema) {
    using T = OAuthTokenResponse;
    schema.named("OAuthTokenResponse", "orbiquill_lib::services::dashboard::gee::google_auth");
    schema.field("access_token", &T::access_token);
    schema.field("expires_in", &T::expires_in);
    schema.field("error", &T::error);
    schema.field("error_description", &T::error_description);
}

fs::path adc_file_path(const fs::path& root) {
    return root / "gcloud-config" / "application_default_credentials.json";
}

Result<AdcCredentials> parse_adc_credentials(const fs::path& path) {
    const auto content = platform::read_outside_file(path, kMaxCredentialsBytes);
    if (!content) return fail(auth_error("读取 ADC 凭证失败: " + content.error().message()));
    auto credentials = json::decode_text<AdcCredentials>(*content);
    if (!credentials) return fail(auth_error("解析 ADC 凭证失败: " + masked(credentials.error())));
    for (const auto* secret : {&credentials->refresh_token, &credentials->client_secret}) {
        if (*secret) logs::register_secret(**secret);
    }
    if (credentials->type && *credentials->type != "authorized_user") {
        return fail(auth_error(fmt::format("暂不支持的 ADC 凭证类型: {}（需要 authorized_user）", *credentials->type)));
    }
    return std::move(*credentials);
}

Result<AdcCredentials> load_adc_credentials(const fs::path& root) {
    OQ_TRY_ASSIGN(auto credentials, load_adc_credentials_if_present(root));
    if (!credentials) {
        return fail(auth_error(fmt::format("未找到 gcloud ADC 凭证缓存: {}；请先登录", display(adc_file_path(root)))));
    }
    return std::move(*credentials);
}

Result<std::optional<AdcCredentials>> load_adc_credentials_if_present(const fs::path& root) {
    const auto path = adc_file_path(root);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)) && !fs::exists(path, error)) return std::nullopt;
    OQ_TRY_ASSIGN(auto credentials, parse_adc_credentials(path));
    return std::optional(std::move(credentials));
}

Result<std::string> get_access_token(const AdcCredentials& credentials) {
    OQ_TRY_ASSIGN(const auto refresh_token, required_field(credentials.refresh_token, "refresh_token"));
    logs::register_secret(refresh_token);

    // Held across the refresh, so that callers who waited find the token that it stored.
    auto& cache = token_cache();
    const std::lock_guard lock(cache.mutex);
    if (cache.entry && cache.entry->refresh_token == refresh_token &&
        current_clock().steady_now() < cache.entry->reuse_until) {
        logs::debug(kLogTarget, "复用缓存 access token");
        return cache.entry->access_token;
    }
    CachedToken fresh;
    OQ_TRY_ASSIGN(auto token, refresh_access_token(credentials, refresh_token, fresh));
    cache.entry = std::move(fresh);
    return token;
}

void clear_access_token_cache() {
    auto& cache = token_cache();
    const std::lock_guard lock(cache.mutex);
    cache.entry.reset();
    logs::info(kLogTarget, "已清空 access token 缓存");
}

Result<net::HttpClient> build_google_http_client(std::chrono::milliseconds timeout) {
    auto client = net::HttpClient::build(timeout);
    if (!client) return fail(auth_error("创建 HTTP 客户端失败: " + client.error()));
    return std::move(*client);
}

Result<> ensure_adc_account_matches(const AdcCredentials& credentials, const std::string& requested) {
    const auto adc_account = usable_account(credentials.account.value_or(""));
    if (!adc_account) {
        logs::warn(kLogTarget, "ADC 未包含 account 字段，跳过身份对齐校验 requested={}", requested);
        return {};
    }
    if (text::equals_ignore_ascii_case(requested, *adc_account)) return {};
    return fail(auth_error(
        fmt::format("请求账号 {} 与当前 ADC 登录账号 {} 不一致，请先切换或重新登录", requested, *adc_account)));
}

std::chrono::seconds access_token_reuse(std::optional<std::uint64_t> expires_in) {
    if (!expires_in) return kReuseWithoutLifetime;
    const auto lifetime = std::chrono::seconds(std::min(*expires_in, kLongestLifetime));
    return std::max(lifetime > kExpiryMargin ? lifetime - kExpiryMargin : std::chrono::seconds(0), kShortestReuse);
}

std::optional<std::string> usable_account(std::string_view value) {
    const auto trimmed = text::trim(value);
    if (trimmed.empty() || trimmed == "(unset)" || !text::contains(trimmed, "@")) return std::nullopt;
    return std::string(trimmed);
}

std::string masked(std::string text) {
    return logs::redact_secrets(std::move(text));
}

}  // namespace orbiquill::google
