// The application-default credentials (ADC) of the private Google Cloud CLI, the process-wide access-token cache, the
// Google HTTP client and the test that an account named by the interface is the signed-in one. Log target
// "google_auth". No secret ever reaches a log line or an error: each is registered with the log redaction.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "json/fwd.h"
#include "net/http_client.h"
#include "util/files.h"

namespace orbiquill::google {

inline constexpr std::chrono::seconds kGoogleRequestTimeout{45};

struct AdcCredentials {
    std::optional<std::string> type;
    std::optional<std::string> client_id;
    std::optional<std::string> client_secret;
    std::optional<std::string> refresh_token;
    std::optional<std::string> account;

    bool operator==(const AdcCredentials&) const = default;
};

void describe(json::RecordSchema<AdcCredentials>& schema);

struct OAuthTokenResponse {
    std::optional<std::string> access_token;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};

void describe(json::RecordSchema<OAuthTokenResponse>& schema);

// "application_default_credentials.json" in the root's `gcloud-config`.
fs::path adc_file_path(const fs::path& root);

[[nodiscard]] Result<AdcCredentials> parse_adc_credentials(const fs::path& path);
// Fails when the file is missing.
[[nodiscard]] Result<AdcCredentials> load_adc_credentials(const fs::path& root);
// None when nothing stands at the path.
[[nodiscard]] Result<std::optional<AdcCredentials>> load_adc_credentials_if_present(const fs::path& root);

// A token for the credentials, from the cache or from the OAuth token endpoint. At most one refresh runs at a time;
// callers that wait for it take its token.
[[nodiscard]] Result<std::string> get_access_token(const AdcCredentials& credentials);
void clear_access_token_cache();

[[nodiscard]] Result<net::HttpClient> build_google_http_client(std::chrono::milliseconds timeout);

// Passes when the ADC holds no usable account, or the same one apart from the case of ASCII letters.
[[nodiscard]] Result<> ensure_adc_account_matches(const AdcCredentials& credentials, const std::string& requested);

// How long a token with this lifetime is reused.
std::chrono::seconds access_token_reuse(std::optional<std::uint64_t> expires_in);

// A text counts as an account when, trimmed, it is not empty, not "(unset)" and holds "@"; that is the account.
std::optional<std::string> usable_account(std::string_view text);

// A text taken from outside, with every secret that it may hold masked, for an error, a log line or a reply.
std::string masked(std::string text);

}  // namespace orbiquill::google
