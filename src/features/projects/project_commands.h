// The commands of the Cloud project features: listing, status, creation, the registration check, members and
// billing accounts.
#pragma once

#include "app.h"
#include "config/state.h"
#include "executor/commands.h"
#include "features/projects/add_projects.h"
#include "features/projects/detect_billing_accounts.h"
#include "features/projects/detect_project.h"
#include "features/projects/detect_project_member.h"
#include "features/projects/project_status.h"

namespace orbiquill::gee {

[[nodiscard]] Result<GeeProjectsDetectResult> detect_gee_projects_cmd();
[[nodiscard]] Result<GetGeeProjectStatusResult> get_gee_project_status_cmd(const GetGeeProjectStatusPayload& payload);
[[nodiscard]] Result<CheckGeeRegistrationResult> check_gee_project_registration_cmd(
    const CheckGeeRegistrationPayload& payload);
[[nodiscard]] Result<DetectGeeProjectMembersResult> detect_gee_project_members_cmd(
    const DetectGeeProjectMembersPayload& payload);
[[nodiscard]] Result<GeeBillingAccountsDetectResult> detect_billing_accounts_cmd(
    const DetectBillingAccountsPayload& payload);

// Checks the id, registers the task and answers at once; the task reports through its events.
[[nodiscard]] Result<executor::StartCliTaskResponse> create_gee_project_cmd(App& app,
                                                                            const CreateGeeProjectPayload& payload,
                                                                            executor::CliTaskRegistry& registry,
                                                                            config::GlobalConfigState& config);

}  // namespace orbiquill::gee
