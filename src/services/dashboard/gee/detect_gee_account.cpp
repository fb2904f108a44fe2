/*
 * Turns a detected Google account into the form kept in the settings. Each detection rebuilds the
 * whole record, so nothing of an earlier account survives a sign-out, and optional values that are
 * absent become empty strings.
 */
#include "services/dashboard/gee/detect_gee_account.h"

namespace orbiquill::gee {
namespace {

config::GCloudOrganizationEntry to_entry(const GeeOrganizationSummary& organization) {
    return {organization.organization_id, organization.display_name.value_or(""),
            organization.directory_customer_id.value_or(""), organization.can_create_projects};
}

}  // namespace

void apply_account_detection_to_settings(config::GCloudConfig& gcloud, const GeeAccountDetectResult& detection) {
    // The new record is complete before it is assigned, so the two kept fields can still be read
    // from the old one.
    gcloud = {.executable_path = gcloud.executable_path, .current_project = gcloud.current_project};
    if (!detection.is_log) return;

    gcloud.active_account = detection.account.value_or("");
    gcloud.username = detection.username.value_or("");
    for (const auto& organization : detection.organizations) gcloud.organizations.push_back(to_entry(organization));
    if (detection.organization) {
        const auto active = to_entry(*detection.organization);
        gcloud.organization_id = active.organization_id;
        gcloud.organization_display_name = active.display_name;
        gcloud.organization_directory_customer_id = active.directory_customer_id;
    }
}

}  // namespace orbiquill::gee
