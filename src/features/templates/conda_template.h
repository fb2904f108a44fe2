// The template list: the catalogue's presets, then the user's own templates, each in the interface language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/geo_package_info.h"
#include "features/templates/stored_template.h"
#include "json/fwd.h"

namespace orbiquill::conda {

inline constexpr const char* kTemplateModule = "orbiquill_lib::services::dashboard::conda::conda_template";

struct CondaTemplateSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<config::LanguageTexts> names;
    std::optional<config::LanguageTexts> descriptions;
    std::optional<std::string> python_version;
    bool is_custom = false;
    std::vector<GeoPackageInfo> packages;
    std::uint32_t package_count = 0;
    double total_size_mb = 0;
};
void describe(json::RecordSchema<CondaTemplateSummary>& schema);

struct ListCondaTemplatesPayload {
    std::optional<std::string> language;
};
void describe(json::RecordSchema<ListCondaTemplatesPayload>& schema);

struct ListCondaTemplatesResult {
    std::vector<CondaTemplateSummary> templates;
    std::string language;  // the canonical code of the language used
};
void describe(json::RecordSchema<ListCondaTemplatesResult>& schema);

// The requested language, then the usual order of languages, then any language, then the plain text; all trimmed.
std::string localized_template_text(const std::optional<config::LanguageTexts>& texts, config::UiLanguage language,
                                    std::string_view plain);

CondaTemplateSummary summarize_preset_template(const CatalogPresetJson& preset, config::UiLanguage language);
CondaTemplateSummary summarize_custom_template(const StoredCustomTemplate& custom, config::UiLanguage language);

// Stores nothing. No language means zh-CN.
[[nodiscard]] Result<ListCondaTemplatesResult> list_conda_templates(db::Connection& connection,
                                                                    const std::optional<std::string>& language);

}  // namespace orbiquill::conda
