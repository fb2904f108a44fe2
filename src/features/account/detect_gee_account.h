// What is known of the signed-in Google account, how it is found, and how it is kept in the settings. Log target
// "detect_gee_account".
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "config/models.h"
#include "config/state.h"
#include "error/app_error.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::gee {

inline constexpr std::string_view kDetectLogTarget = "detect_gee_account";

struct GeeOrganizationSummary {
    std::string organization_id;
    std::optional<std::string> display_name;
    std::optional<std::string> directory_customer_id;
    bool can_create_projects = false;

    bool operator==(const GeeOrganizationSummary&) const = default;
};
void describe(json::RecordSchema<GeeOrganizationSummary>& schema);

struct GeeAccountDetectResult {
    bool is_log = false;  // signed in
    std::optional<std::string> account;
    std::optional<std::string> username;
    std::optional<GeeOrganizationSummary> organization;  // the active one
    std::vector<GeeOrganizationSummary> organizations;
    bool can_create_projects = false;

    bool operator==(const GeeAccountDetectResult&) const = default;
};
void describe(json::RecordSchema<GeeAccountDetectResult>& schema);

// Who is signed in to the private CLI, under which name, and the organisations the account sees. Nobody signed in is
// an answer, found without running anything.
[[nodiscard]] Result<GeeAccountDetectResult> detect_gee_account(const std::optional<std::string>& stored_organization,
                                                                std::stop_token stop = {});

// The part before the first "@" when it is not empty, else the whole text.
std::string username_from_email(const std::string& email);
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& value);

// Replaces the account and its organisations; the current project and the CLI's path stay.
void apply_account_detection_to_settings(config::GCloudConfig& gcloud, const GeeAccountDetectResult& detection);

// Writes the detection into the settings, as apply_account_detection_to_settings does.
[[nodiscard]] Result<config::AppSettings> store_gee_account_settings(config::GlobalConfigState& state,
                                                                     const GeeAccountDetectResult& detection);

}  // namespace orbiquill::gee
