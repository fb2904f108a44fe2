// Signing out of Google: the refresh token revoked at Google, the ADC file deleted, the CLI's own credentials
// revoked, the token cache and the session settings emptied; and signing in again after that. The revocations are
// best effort. Log targets "log_out_gee" and "relogin_gee".
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app.h"
#include "config/state.h"
#include "json/fwd.h"

namespace orbiquill::gee {

inline constexpr std::chrono::seconds kRevokeTimeout{20};

struct GeeLogoutResult {
    bool success = false;
    std::optional<std::string> previous_account;
    bool revoked_remote = false;
    bool local_cleared = false;
    std::string message;
};
void describe(json::RecordSchema<GeeLogoutResult>& schema);

struct GeeReloginStart {
    GeeLogoutResult logout;
    std::string auth_url;
};
void describe(json::RecordSchema<GeeReloginStart>& schema);

struct EeRegistrationPollRegistry;

// Refused while a sign-in or another sign-out runs. Signing out when nobody is signed in succeeds. An admitted sign-out
// first stops the registration polls of `polls`.
[[nodiscard]] Result<GeeLogoutResult> logout_gee_account(config::GlobalConfigState& state, std::stop_token stop = {},
                                                         EeRegistrationPollRegistry* polls = nullptr);
[[nodiscard]] Result<GeeReloginStart> relogin_gee_account(App& app, config::GlobalConfigState& state);

[[nodiscard]] Result<> clear_gcloud_session(config::GlobalConfigState& state);

// The commands.
[[nodiscard]] Result<GeeLogoutResult> logout_gee_account_cmd(App& app);
[[nodiscard]] Result<GeeReloginStart> relogin_gee_account_cmd(App& app);

}  // namespace orbiquill::gee
