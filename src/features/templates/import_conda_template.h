// Cleans a .oqt document into the form in which custom templates are kept, previews the result and imports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ui_language.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "features/packages/geo_package_info.h"
#include "features/templates/conda_template.h"
#include "json/fwd.h"

namespace orbiquill::conda {

struct ParseOqtPayload {
    std::optional<std::string> file_path;
    std::optional<std::string> oqt_text;
    std::optional<std::string> name_override;
    std::optional<std::string> description_override;
    std::optional<std::string> language;
};
void describe(json::RecordSchema<ParseOqtPayload>& schema);

struct ParseOqtResult {
    std::string source_template_id;
    bool source_is_custom = false;
    std::string name;
    std::string original_name;
    std::string description;
    std::string original_description;
    config::LanguageTexts names;
    config::LanguageTexts descriptions;
    std::string python_version;
    std::vector<std::string> package_names;
    std::vector<GeoPackageInfo> packages;
    std::uint32_t package_count = 0;
    double total_size_mb = 0;
    std::string generated_by;
    std::string kind;
    std::uint32_t export_format = 0;
    std::string exported_at;
    std::vector<std::string> warnings;
    bool ready_to_import = false;
};
void describe(json::RecordSchema<ParseOqtResult>& schema);

struct ImportOqtPayload : ParseOqtPayload {};
void describe(json::RecordSchema<ImportOqtPayload>& schema);

struct ImportOqtResult {
    CondaTemplateSummary template_summary;
    std::vector<std::string> warnings;
    std::string source_template_id;
};
void describe(json::RecordSchema<ImportOqtResult>& schema);

// Takes normalised text (see oqt_input.h). A blank override counts as none.
[[nodiscard]] Result<ParseOqtResult> parse_and_clean_oqt(std::string_view oqt_text,
                                                         const std::optional<std::string>& name_override,
                                                         const std::optional<std::string>& description_override,
                                                         const std::optional<std::string>& language_code);

// Stores and writes nothing.
[[nodiscard]] Result<ParseOqtResult> parse_conda_template_oqt(const ParseOqtPayload& payload);

// Reads and cleans as the preview does, then stores a new custom template under a new id.
[[nodiscard]] Result<ImportOqtResult> import_conda_template(db::Connection& connection,
                                                            const ImportOqtPayload& payload);

}  // namespace orbiquill::conda
