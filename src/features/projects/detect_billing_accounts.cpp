/*
 * Lists the billing accounts that the signed-in identity can see, from the cache if possible, else
 * from the Cloud Billing API. detect_billing_accounts first checks that the requested account is
 * the signed-in one, then either decodes the cached list or fetches all pages and stores them.
 * Both ways meet in parse_billing_accounts, which understands the API's elements as well as the
 * summaries that this code stores itself.
 */
#include "features/projects/detect_billing_accounts.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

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

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_billing_accounts";
constexpr std::string_view kLogTarget = "detect_billing_accounts";

// Missing and blank values both become "none", so callers need no separate test for empty text: "
// USD " gives "USD" and "   " gives nothing.
std::optional<std::string> trimmed_text(const Json& element, std::string_view key) {
    const auto* value = google::text_at(element, key);
    if (!value || text::is_blank(*value)) return std::nullopt;
    return std::string(text::trim(*value));
}

}  // namespace

void describe(json::RecordSchema<DetectBillingAccountsPayload>& schema) {
    schema.named("DetectBillingAccountsPayload", kModule, "前端探测结算账号入参。");
    schema.field("account", &DetectBillingAccountsPayload::account, "谷歌账号邮箱（须与当前 ADC 身份一致）。");
    schema.also_read_from_array();
}

void describe(json::RecordSchema<GeeBillingAccountSummary>& schema) {
    using T = GeeBillingAccountSummary;
    schema.named("GeeBillingAccountSummary", kModule, "单个 Cloud Billing 结算账号摘要。");
    schema.field("billingAccountId", &T::billing_account_id, "结算账号 ID（如 `012345-567890-ABCDEF`）。");
    schema.field("name", &T::name, "完整资源名（`billingAccounts/{id}`）。");
    schema.field("displayName", &T::display_name, "控制台显示名。");
    schema.field("open", &T::open, "是否开放（可计费）；关闭则关联项目无法使用付费服务。");
    schema.field("currencyCode", &T::currency_code, "结算货币 ISO 4217 代码（如 `USD`）。");
    schema.field("parent", &T::parent, "父级资源（`organizations/{id}` 或上级 `billingAccounts/{id}`）。");
    schema.field("masterBillingAccount", &T::master_billing_account, "若为子账号，则为上级结算账号资源名；否则为空。");
    schema.field("isSubaccount", &T::is_subaccount, "是否为子结算账号（由 `masterBillingAccount` 推导）。");
    schema.also_read_from_array();
}

void describe(json::RecordSchema<GeeBillingAccountsDetectResult>& schema) {
    using T = GeeBillingAccountsDetectResult;
    schema.named("GeeBillingAccountsDetectResult", kModule, "结算账号列表探测结果。");
    schema.field("account", &T::account, "请求探测的谷歌账号邮箱。");
    schema.field("billingAccounts", &T::billing_accounts);
}

std::optional<GeeBillingAccountSummary> parse_billing_account(const Json& element) {
    auto name = trimmed_text(element, "name");
    if (!name) return std::nullopt;
    // "billingAccounts/012345-567890-ABCDEF" gives the id "012345-567890-ABCDEF". A name without
    // the prefix serves as the id whole, and the bare prefix leaves an empty id, which rejects the
    // element.
    std::string id(*name);
    if (const auto rest = text::strip_prefix(*name, "billingAccounts/")) id = std::string(text::trim(*rest));
    if (id.empty()) return std::nullopt;
    GeeBillingAccountSummary summary{.billing_account_id = std::move(id), .name = std::move(*name)};
    summary.master_billing_account = trimmed_text(element, "masterBillingAccount");
    summary.display_name = trimmed_text(element, "displayName");
    summary.currency_code = trimmed_text(element, "currencyCode");
    summary.parent = trimmed_text(element, "parent");
    // Relies on the blank test of trimmed_text: the API leaves this field empty for an account
    // that is not a subaccount, and that must count as absent.
    summary.is_subaccount = summary.master_billing_account.has_value();
    // Stays unset unless the API sends a boolean, which keeps "unknown" apart from "closed".
    if (element.contains("open") && element.at("open").is_boolean()) summary.open = element.at("open").get<bool>();
    return summary;
}

std::vector<GeeBillingAccountSummary> parse_billing_accounts(const Json& value) {
    std::vector<GeeBillingAccountSummary> summaries;
    if (!value.is_array() || value.empty()) return summaries;
    // The first element decides the shape of the whole list: stored summaries carry
    // "billingAccountId", the API's elements only "name".
    if (value.front().is_object() && value.front().contains("billingAccountId")) {
        auto stored = json::decode<std::vector<GeeBillingAccountSummary>>(value);
        // One stored summary that cannot be decoded empties the whole list. In the API shape
        // below, an unusable element is merely skipped.
        return stored ? std::move(*stored) : summaries;
    }
    for (const auto& element : value) {
        if (auto summary = parse_billing_account(element)) summaries.push_back(std::move(*summary));
    }
    return summaries;
}

Result<std::vector<GeeBillingAccountSummary>> list_billing_accounts(const net::HttpClient& client,
                                                                    const std::string& access_token) {
    const auto base = overrides::kCloudBilling.resolve();
    if (!base) return fail(AppError::gcloud("构造 Billing URL 失败: " + base.error().fmt_display()));
    std::vector<GeeBillingAccountSummary> accounts;
    std::optional<std::string> page_token;
    for (int page_number = 1;;) {
        net::UrlBuilder url(*base);
        url.path("/v1/billingAccounts").query("pageSize", "100");
        if (page_token) url.query("pageToken", *page_token);
        OQ_TRY_ASSIGN(const auto answer,
                      google::send_billing_request(client, "GET", url.str(), access_token, std::nullopt, std::nullopt));
        if (answer.status < 200 || answer.status > 299) {
            return fail(AppError::gcloud(fmt::format("Cloud Billing 请求失败 (HTTP {}): {}", answer.status,
                                                     google::google_error_message(answer.body))));
        }
        // A page without accounts adds nothing, but its page token is still followed.
        if (answer.body.is_object() && answer.body.contains("billingAccounts")) {
            for (auto& summary : parse_billing_accounts(answer.body.at("billingAccounts"))) {
                accounts.push_back(std::move(summary));
            }
        }
        page_token = trimmed_text(answer.body, "nextPageToken");
        if (!page_token) return accounts;
        // The counter rises only when another page is announced. Fifty pages of up to 100 accounts
        // pass; a token on page 50 makes it 51 and fails the call, and the accounts gathered so
        // far are not returned.
        if (++page_number > kMaxBillingPages) {
            return fail(AppError::gcloud("结算账号分页过多（>50 页），已中止以防异常循环"));
        }
    }
}

Result<GeeBillingAccountsDetectResult> detect_billing_accounts(const std::string& account) {
    const auto trimmed = google::usable_account(account);
    if (!trimmed) return fail(AppError::gcloud("无效的谷歌账号: " + account));
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    // Must come before the cache lookup, or a cached list could be handed out for an account that
    // is no longer the signed-in one.
    OQ_TRY(google::ensure_adc_account_matches(credentials, *trimmed));

    // A hit needs neither a token nor a request. A cached value without "billingAccounts" still
    // counts as a hit and gives an empty list.
    if (const auto cached = google::read_billing_accounts_cache(*trimmed)) {
        const auto list =
            cached->is_object() && cached->contains("billingAccounts") ? cached->at("billingAccounts") : Json::array();
        GeeBillingAccountsDetectResult result{*trimmed, parse_billing_accounts(list)};
        logs::info(kLogTarget, "结算账号探测命中缓存 account={} count={}", *trimmed, result.billing_accounts.size());
        return result;
    }
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    OQ_TRY_ASSIGN(auto accounts, list_billing_accounts(client, access_token));
    // Stores the encoded summaries, not the API's reply, so the next hit takes the
    // "billingAccountId" branch of parse_billing_accounts. The encoding has to happen before
    // `accounts` is moved into the result.
    google::write_billing_accounts_cache(*trimmed, Json{{"billingAccounts", json::encode(accounts)}});
    logs::info(kLogTarget, "结算账号探测完成 account={} count={}", *trimmed, accounts.size());
    return GeeBillingAccountsDetectResult{*trimmed, std::move(accounts)};
}

}  // namespace orbiquill::gee
