// What is known of the signed-in Google account, and how it is kept in the settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/models.h"

namespace orbiquill::gee {

struct GeeOrganizationSummary {
    std::string organization_id;
    std::optional<std::string> display_name;
    std::optional<std::string> directory_customer_id;
    bool can_create_projects = false;
};

struct GeeAccountDetectResult {
    bool is_log = false;  // signed in
    std::optional<std::string> account;
    std::optional<std::string> username;
    std::optional<GeeOrganizationSummary> organization;  // the active one
    std::vector<GeeOrganizationSummary> organizations;
    bool can_create_projects = false;
};

// Replaces the account and its organisations; the current project and the CLI's path stay.
void apply_account_detection_to_settings(config::GCloudConfig& gcloud, const GeeAccountDetectResult& detection);

}  // namespace orbiquill::gee
