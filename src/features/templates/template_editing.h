// Creating, changing and deleting the user's own templates, and storing one that an .oqt file brought.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "features/templates/conda_template.h"
#include "json/fwd.h"

namespace orbiquill::conda {

struct CreateCondaTemplatePayload {
    std::string name;
    std::string description;
    std::string python_version;
    std::vector<std::string> package_names;
    std::optional<std::string> language;
};
void describe(json::RecordSchema<CreateCondaTemplatePayload>& schema);

struct UpdateCondaTemplatePayload {
    std::string template_id;
    std::string name;
    std::string description;
    std::string python_version;
    std::vector<std::string> package_names;
    std::optional<std::string> language;
};
void describe(json::RecordSchema<UpdateCondaTemplatePayload>& schema);

struct DeleteCondaTemplatePayload {
    std::string template_id;
};
void describe(json::RecordSchema<DeleteCondaTemplatePayload>& schema);

[[nodiscard]] Result<CondaTemplateSummary> create_conda_template(db::Connection& connection,
                                                                 const CreateCondaTemplatePayload& payload);
// Replaces the texts of the payload's language only.
[[nodiscard]] Result<CondaTemplateSummary> update_conda_template(db::Connection& connection,
                                                                 const UpdateCondaTemplatePayload& payload);
// Removes the row for good.
[[nodiscard]] Result<> delete_conda_template(db::Connection& connection, const DeleteCondaTemplatePayload& payload);

// With the wider limits of an imported template, under a new id. Empty or absent maps are made of the one text.
[[nodiscard]] Result<CondaTemplateSummary> insert_imported_template(
    db::Connection& connection, std::string_view name, std::string_view description, std::string_view python_version,
    const std::vector<std::string>& package_names, const std::optional<config::LanguageTexts>& names,
    const std::optional<config::LanguageTexts>& descriptions, const std::optional<std::string>& language);

// Trimmed, checked, in the catalogue's spelling or else lower case, without repeats; never empty.
[[nodiscard]] Result<std::vector<std::string>> validate_package_names(const std::vector<std::string>& names);

// "custom-<ASCII slug of the name>-<Unix milliseconds>"; when a template made within the same millisecond holds that
// id, the next free millisecond.
[[nodiscard]] Result<std::string> make_custom_template_id(db::Connection& connection, std::string_view name);

config::LanguageTexts one_language_texts(const std::optional<std::string>& language, std::string_view text);

}  // namespace orbiquill::conda
