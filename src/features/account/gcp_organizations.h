// The Cloud organisations that an account sees, each with its right to create projects, and the choice of the active
// one. Failures never end a detection: they are logged and shorten the list or withhold a right.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/account/detect_gee_account.h"
#include "net/http_client.h"

namespace orbiquill::gee {

// Pages of 50; no limit on their number.
std::vector<GeeOrganizationSummary> detect_gcp_organizations(const net::HttpClient& client,
                                                             const std::string& access_token);

// The stored id's organisation (trimmed, exact), else the first that may create projects, else the first.
std::optional<GeeOrganizationSummary> select_active_organization(const std::vector<GeeOrganizationSummary>& list,
                                                                 const std::optional<std::string>& stored_id);

}  // namespace orbiquill::gee
