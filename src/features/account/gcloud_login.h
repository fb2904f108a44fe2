// Signing in to Google through the private Google Cloud CLI with application-default credentials, the status check,
// the self-check before it, and the flags that keep a sign-in and a sign-out apart. Log target "welcome_gcloud".
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app.h"
#include "json/fwd.h"

namespace orbiquill::welcome {

// How long a start waits for gcloud to print the authorisation link.
inline constexpr std::chrono::seconds kAuthUrlWait{90};
// After gcloud has ended, the ADC is checked this often, this far apart, before the sign-in counts as failed.
inline constexpr int kAdcRechecks = 20;
inline constexpr std::chrono::milliseconds kAdcRecheckPause{500};
// Every other gcloud run of the Google features (status check, account lookups, revocation). One past it is killed
// and counts as failed. The browser sign-in itself has no limit.
inline constexpr std::chrono::minutes kGcloudRunLimit{5};

struct WelcomeGcloudLoginStart {
    std::string auth_url;
};
void describe(json::RecordSchema<WelcomeGcloudLoginStart>& schema);

struct WelcomeGcloudLoginStatus {
    bool logged_in = false;
    std::string message;
};
void describe(json::RecordSchema<WelcomeGcloudLoginStatus>& schema);

// The two process-wide flags share one mutex, so each side tests the other's flag and sets its own in one step.
bool is_login_in_progress();
bool is_logout_in_progress();
void clear_login_in_progress();
// Sets the sign-in flag unless a sign-out or another sign-in runs.
[[nodiscard]] Result<> admit_login();
// Sets the sign-out flag unless a sign-in or another sign-out runs.
[[nodiscard]] Result<> admit_logout();
void clear_logout_in_progress();

// Returns the link at once; "welcome-gcloud-auth-finished" reports how the sign-in ended.
[[nodiscard]] Result<WelcomeGcloudLoginStart> start_gcloud_adc_login(App& app);
[[nodiscard]] Result<WelcomeGcloudLoginStatus> check_gcloud_adc_login(std::stop_token stop = {});
[[nodiscard]] Result<> verify_welcome_environment(std::stop_token stop = {});

// The first https link to Google in the text, without quotes, parentheses and commas around it.
std::optional<std::string> extract_google_auth_url(std::string_view text);
// Valid UTF-8 without the white space around it.
std::string decode_process_output(std::string_view bytes);

// The commands.
[[nodiscard]] Result<WelcomeGcloudLoginStart> start_welcome_gcloud_login(App& app);
[[nodiscard]] Result<WelcomeGcloudLoginStatus> check_welcome_gcloud_login(App& app);
[[nodiscard]] Result<> verify_welcome_environment_cmd(App& app);

}  // namespace orbiquill::welcome
