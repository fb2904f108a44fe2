// The Cloud projects that the signed-in identity can see, page by page from Resource Manager v1, each with the marks
// the Projects view shows. Log target "detect_project".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::gee {

struct GeeProjectSummary {
    std::string project_id;
    std::optional<std::string> name;
    std::optional<std::string> project_number;
    std::optional<std::string> lifecycle_state;
    std::optional<std::string> create_time;
    std::map<std::string, std::string> labels;
    std::optional<bool> earth_engine_enabled;  // true or unknown, never false
    bool created_by_orbiquill = false;

    bool operator==(const GeeProjectSummary&) const = default;
};
void describe(json::RecordSchema<GeeProjectSummary>& schema);

struct GeeProjectsDetectResult {
    std::optional<std::string> account;
    std::vector<GeeProjectSummary> projects;
};
void describe(json::RecordSchema<GeeProjectsDetectResult>& schema);

// None for an element without a usable "projectId".
std::optional<GeeProjectSummary> parse_project_summary(const Json& element);

[[nodiscard]] Result<GeeProjectsDetectResult> detect_gee_projects();

}  // namespace orbiquill::gee
