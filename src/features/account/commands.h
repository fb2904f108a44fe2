// The commands of the Google account: detection and the choice of the active organisation; the sign-in and sign-out
// live beside their flows.
#pragma once

#include <string>
#include <vector>

#include "app.h"
#include "commands/registry.h"
#include "config/state.h"
#include "features/account/detect_gee_account.h"

namespace orbiquill::gee {

struct SetActiveGeeOrganizationPayload {
    std::string organization_id;
};
void describe(json::RecordSchema<SetActiveGeeOrganizationPayload>& schema);

// Also the payload of "gee-active-organization-changed".
struct SetActiveGeeOrganizationResult {
    std::optional<GeeOrganizationSummary> organization;
    std::vector<GeeOrganizationSummary> organizations;
    bool can_create_projects = false;
};
void describe(json::RecordSchema<SetActiveGeeOrganizationResult>& schema);

// Detects the account and writes it into the settings; a failed save is only logged.
[[nodiscard]] Result<GeeAccountDetectResult> detect_gee_account_cmd(App& app, config::GlobalConfigState& config);

// Only an organisation of the stored list can be chosen; nothing is asked of Google.
[[nodiscard]] Result<SetActiveGeeOrganizationResult> set_active_gee_organization_cmd(
    App& app, const SetActiveGeeOrganizationPayload& payload, config::GlobalConfigState& config);

GeeOrganizationSummary organization_summary_from_entry(const config::GCloudOrganizationEntry& entry);

}  // namespace orbiquill::gee

namespace orbiquill::features::account {

// The Google sign-in, the account and its organisations, and the sign-out.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::account
