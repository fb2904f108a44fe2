// The Cloud Billing accounts that the signed-in identity can see, listed page by page and held 45 s in the billing
// cache. Log target "detect_billing_accounts".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"
#include "net/http_client.h"

namespace orbiquill::gee {

struct DetectBillingAccountsPayload {
    std::string account;
};
void describe(json::RecordSchema<DetectBillingAccountsPayload>& schema);

struct GeeBillingAccountSummary {
    std::string billing_account_id;
    std::string name;
    std::optional<std::string> display_name;
    std::optional<bool> open;
    std::optional<std::string> currency_code;
    std::optional<std::string> parent;
    std::optional<std::string> master_billing_account;
    bool is_subaccount = false;

    bool operator==(const GeeBillingAccountSummary&) const = default;
};
void describe(json::RecordSchema<GeeBillingAccountSummary>& schema);

struct GeeBillingAccountsDetectResult {
    std::string account;
    std::vector<GeeBillingAccountSummary> billing_accounts;
};
void describe(json::RecordSchema<GeeBillingAccountsDetectResult>& schema);

inline constexpr int kMaxBillingPages = 50;

// One element of the API's "billingAccounts"; none without a usable name.
std::optional<GeeBillingAccountSummary> parse_billing_account(const Json& element);
// The API's elements, or the stored summaries (all or nothing); never fails.
std::vector<GeeBillingAccountSummary> parse_billing_accounts(const Json& value);

[[nodiscard]] Result<std::vector<GeeBillingAccountSummary>> list_billing_accounts(const net::HttpClient& client,
                                                                                  const std::string& access_token);
[[nodiscard]] Result<GeeBillingAccountsDetectResult> detect_billing_accounts(const std::string& account);

}  // namespace orbiquill::gee
