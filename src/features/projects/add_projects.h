// The creation of an Earth Engine-ready Cloud project as one background task: validation, organisation, project,
// billing, services, roles, self-check and the registration read, deleting a half-made project when a later step
// fails. Log target "add_projects".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "error/app_error.h"
#include "features/projects/project_progress.h"
#include "json/fwd.h"
#include "net/http_client.h"

namespace orbiquill::gee {

inline constexpr const char* kCreateFinishedEvent = "gee-project-create-finished";

struct CreateGeeProjectPayload {
    std::string account;
    std::string project_id;
    std::string display_name;
    std::string purpose;
    std::optional<std::string> billing_account_id;
    std::string permission_template_id;
    std::vector<std::string> roles;
    std::vector<std::string> enabled_apis;
};
void describe(json::RecordSchema<CreateGeeProjectPayload>& schema);

struct CreateGeeProjectResult {
    std::string project_id;
    std::string display_name;
    std::string account;
    std::optional<std::string> organization_id;
    std::optional<std::string> billing_account_id;
    bool billing_enabled = false;
    std::vector<std::string> enabled_apis;
    std::vector<std::string> applied_roles;
    std::string purpose;
    std::string permission_template_id;
    std::string registration_state;
    std::string registration_url;
    bool requires_manual_registration = false;
    bool is_registered = false;
    bool is_first_finished = false;
};
void describe(json::RecordSchema<CreateGeeProjectResult>& schema);

struct GeeProjectCreateFinishedPayload {
    std::string task_id;
    std::string status;
    std::optional<CreateGeeProjectResult> result;
    std::optional<std::string> message;
};
void describe(json::RecordSchema<GeeProjectCreateFinishedPayload>& schema);

// The roles to grant: trimmed, deduplicated, "roles/earthengine.user" mapped to the writer role, and the service
// usage consumer first.
[[nodiscard]] Result<std::vector<std::string>> resolve_role_template(const std::vector<std::string>& roles);
// The allowed services in their fixed order, always with Earth Engine and Cloud Storage.
[[nodiscard]] Result<std::vector<std::string>> normalize_enabled_apis(const std::vector<std::string>& services);
// None when no billing account is named; the id without "billingAccounts/".
[[nodiscard]] Result<std::optional<std::string>> validate_billing_account_id(const std::optional<std::string>& id);
// "noncommercial" for its accepted spellings.
[[nodiscard]] Result<std::string> normalize_purpose(const std::string& purpose);

// Deletes the project and returns the error that ends the task, saying whether the deletion worked.
AppError rollback_created_project(ProjectTaskContext& context, const std::string& project_id,
                                  const net::HttpClient& client, const std::string& access_token,
                                  const std::string& step, const AppError& error);

[[nodiscard]] Result<CreateGeeProjectResult> create_gee_project(ProjectTaskContext& context,
                                                                const CreateGeeProjectPayload& payload,
                                                                const std::optional<std::string>& organization_hint);

void emit_gee_project_create_finished(App& app, const std::string& task_id, const std::string& status,
                                      const std::optional<CreateGeeProjectResult>& result,
                                      const std::optional<std::string>& message);

}  // namespace orbiquill::gee
