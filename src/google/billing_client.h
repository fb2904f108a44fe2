// Every Cloud Billing request of the process: started at least 400 ms after the previous one and retried on HTTP 429,
// and the one-entry, 45-second cache of the last billing-account listing. Log target "billing_client".
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "google/google_api.h"

namespace orbiquill::google {

inline constexpr std::chrono::milliseconds kBillingRequestSpacing{400};
inline constexpr std::chrono::seconds kBillingAccountsCacheAge{45};

// As send_google_api_request; blocks while it waits for its slot or a retry. Any status but 429 is the caller's.
[[nodiscard]] Result<GoogleApiAnswer> send_billing_request(const net::HttpClient& client, const std::string& method,
                                                           const std::string& url, const std::string& access_token,
                                                           const std::optional<Json>& body,
                                                           const std::optional<std::string>& quota_project);

// Makes send_google_api_request hand Cloud Billing requests to send_billing_request. Start-up only.
void install_billing_client();

// The seconds that a 429's message asks to wait, when it mentions retrying and names 1 to 120 of them.
std::optional<std::chrono::seconds> retry_delay_named_in(const std::string& message);

// Keyed by the account trimmed and in ASCII lower case; an entry is served up to 45 s after it was written.
std::optional<Json> read_billing_accounts_cache(const std::string& account);
void write_billing_accounts_cache(const std::string& account, Json value);
void invalidate_billing_accounts_cache();

}  // namespace orbiquill::google
