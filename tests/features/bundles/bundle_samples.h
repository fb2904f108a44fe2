// Package documents and entries made up for the tests of both package kinds.
#pragma once

#include "features/bundles/bundle_document.h"
#include "features/templates/oqt_document.h"
#include "support/samples.h"

namespace orbiquill::test {

// The 9 is the length of "name: lab". If the sample file lost that text, find would return npos
// and replace would throw.
inline std::string sample_environment_yaml(const std::string& name = "lab") {
    auto yaml = file_content(sample_path("environment.yml"));
    yaml.replace(yaml.find("name: lab"), 9, "name: " + name);
    return yaml;
}

// Only the name varies, in env_name and in the YAML alike, so the two agree; the package count is
// fixed and not taken from the YAML.
inline changing::OqnEnvironmentEntry sample_environment_entry(const std::string& name = "lab") {
    return {.env_name = name,
            .yaml = sample_environment_yaml(name),
            .source_platform = "linux-64",
            .package_count = 3,
            .channels = {"conda-forge", "defaults"},
            .requested_only = true};
}

// Name and package count are read back from the parsed content, so the entry agrees with the text
// it carries. The parsing has to come before content is moved into the result.
inline changing::OqnTemplateEntry sample_template_entry(const std::string& id = "custom-1") {
    auto content = sample_template({{"id", id}, {"names", nullptr}});
    const auto body = conda::parse_oqt_document(content).value().body;
    const auto names = body.package_names.size();
    return {.template_id = id,
            .template_name = body.name,
            .content = std::move(content),
            .package_count = static_cast<std::uint32_t>(names),
            .python_version = "3.11",
            .is_custom = true};
}

// The operation id is also the tail of the name, so rows made with different ids differ in both.
inline db::GeeTaskMigrationRow sample_task_row(const std::string& operation = "o1") {
    return {.project_id = "p-1",
            .operation_id = operation,
            .name = "projects/p-1/operations/" + operation,
            .state = "SUCCEEDED",
            .state_raw = "SUCCEEDED",
            .progress = 1,
            .done = true,
            .destination_uris_json = "[]",
            .first_seen_at_ms = 10,
            .last_seen_at_ms = 20,
            .last_synced_at_ms = 20};
}

// The entry lists start empty; tests fill in just what they need.
inline changing::OqnDocument sample_bundle(std::string kind = std::string(changing::kMigrationKind)) {
    return {.kind = std::move(kind), .exported_at = "1700000000", .source_machine_id = "m_abc"};
}

// Takes the value without a check, so it suits documents that the writer accepts.
inline std::string bundle_text(const changing::OqnDocument& document) {
    return changing::write_bundle_document(document).value();
}

}  // namespace orbiquill::test
