// Who holds which roles on a Cloud project, from its IAM policy, one row per member in a fixed order. Log target
// "detect_project_member".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::gee {

struct DetectGeeProjectMembersPayload {
    std::string project_id;
};
void describe(json::RecordSchema<DetectGeeProjectMembersPayload>& schema);

// In the order in which the rows are sorted.
enum class GeeProjectMemberKind {
    User,
    Group,
    ServiceAccount,
    Domain,
    Principal,
    PrincipalSet,
    AllUsers,
    AllAuthenticatedUsers,
    Unknown
};
void describe(json::EnumSchema<GeeProjectMemberKind>& schema);

struct GeeProjectMemberSummary {
    std::string member;
    GeeProjectMemberKind kind = GeeProjectMemberKind::Unknown;
    std::string principal;
    std::vector<std::string> roles;  // ascending byte order

    bool operator==(const GeeProjectMemberSummary&) const = default;
};
void describe(json::RecordSchema<GeeProjectMemberSummary>& schema);

struct DetectGeeProjectMembersResult {
    std::string project_id;
    std::optional<std::string> account;
    std::vector<GeeProjectMemberSummary> members;
    std::uint32_t binding_count = 0;
};
void describe(json::RecordSchema<DetectGeeProjectMembersResult>& schema);

std::pair<GeeProjectMemberKind, std::string> parse_iam_member(std::string_view member);

// The rows of an answer of getIamPolicy, which may wrap the policy under "policy".
[[nodiscard]] Result<DetectGeeProjectMembersResult> members_from_iam_answer(const Json& answer);

[[nodiscard]] Result<DetectGeeProjectMembersResult> detect_gee_project_members(
    const DetectGeeProjectMembersPayload& payload);

}  // namespace orbiquill::gee
