// The REST steps of a project creation, in the order the task runs them: organisation, project and its operation,
// billing, services and their operation, IAM roles, self-check. Each sends through send_google_api_request without a
// quota project and fails with one GCloud error naming what failed. Log target "add_projects".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "features/projects/project_progress.h"
#include "json/fwd.h"
#include "net/http_client.h"

namespace orbiquill::gee {

struct CreateSession {
    const net::HttpClient& client;
    const std::string& access_token;
};

inline constexpr std::chrono::seconds kCreateOperationLimit{120};
inline constexpr std::chrono::seconds kEnableOperationLimit{180};
inline constexpr std::chrono::milliseconds kOperationPollPause{500};

[[nodiscard]] Result<std::optional<std::string>> resolve_project_organization(const CreateSession& session,
                                                                              const std::optional<std::string>& hint);
[[nodiscard]] Result<bool> test_project_create_permission(const CreateSession& session, const std::string& id);
[[nodiscard]] Result<> submit_project_create(const CreateSession& session, const std::string& project_id,
                                             const std::string& display_name,
                                             const std::optional<std::string>& organization_id,
                                             const std::string& purpose, ProjectTaskContext& context);
[[nodiscard]] Result<> check_billing_account_open(const CreateSession& session, const std::string& id);
[[nodiscard]] Result<> link_billing_account(const CreateSession& session, const std::string& project_id,
                                            const std::string& billing_account_id);
[[nodiscard]] Result<> enable_project_apis(const CreateSession& session, const std::string& project_id,
                                           const std::vector<std::string>& services, ProjectTaskContext& context);
[[nodiscard]] Result<> grant_project_roles(const CreateSession& session, const std::string& project_id,
                                           const std::string& account, const std::vector<std::string>& roles);
[[nodiscard]] Result<> self_check_created_project(const CreateSession& session, const std::string& project_id,
                                                  const std::optional<std::string>& billing_account_id,
                                                  bool billing_linked, const std::vector<std::string>& services);

bool is_valid_crm_display_name(std::string_view name);
// The name Google accepts: unchanged when valid, else cleaned, else the project id.
std::string crm_display_name(const std::string& given, const std::string& project_id);
std::optional<std::string> organization_id_from_entry(const Json& entry);
// The value of the "orbiquill-purpose" label.
std::string purpose_label_value(std::string_view purpose);
// Appends one character of a label value for each character of the text.
void purpose_label_char(std::string& out, char32_t c);

// Where an operation is polled: an absolute name must share the API's origin. `prefix` goes between the base and a
// name that is not absolute.
[[nodiscard]] Result<std::string> operation_poll_url(const std::string& base, const std::string& name,
                                                     std::string_view prefix);

}  // namespace orbiquill::gee
