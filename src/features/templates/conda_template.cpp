/*
 * Builds the template list in one interface language. Stored rows are read from the database, then
 * catalogue presets and custom templates are turned into the same summary type, presets first.
 * Both kinds get their package details from one shared helper but choose their texts differently:
 * only custom templates have a plain name and description to fall back on.
 */
#include "features/templates/conda_template.h"

#include "features/templates/template_store.h"
#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// Count and size are computed from the packages that the lookup returned, not from names, so they
// agree with the list being sent. packages must therefore be filled first.
void fill_packages(CondaTemplateSummary& summary, const std::vector<std::string>& names, config::UiLanguage language) {
    summary.packages = package_infos_for_names(names, language.code());
    summary.package_count = static_cast<std::uint32_t>(summary.packages.size());
    summary.total_size_mb = total_size_mb(summary.packages);
}

}  // namespace

void describe(json::RecordSchema<CondaTemplateSummary>& schema) {
    using T = CondaTemplateSummary;
    schema.named("CondaTemplateSummary", kTemplateModule, " 单个科研模版摘要。");
    schema.field("id", &T::id, " 模版 id：预设 id 或以 `custom-` 开头的自定义 id。");
    schema.field("name", &T::name, " 请求语言下的显示名称；没有时为 null。").defaulted();
    schema.field("description", &T::description, " 请求语言下的简介；没有时为 null。").defaulted();
    schema.field("names", &T::names, " 各语言名称（键为语言代码，升序）；没有时为 null。").defaulted();
    schema.field("descriptions", &T::descriptions, " 各语言简介，形式同 `names`。").defaulted();
    schema.field("pythonVersion", &T::python_version, " Python 版本（major.minor）；为 null 时前端使用配置的版本。")
        .defaulted();
    schema.field("isCustom", &T::is_custom, " 是否为用户自定义模版。").defaulted();
    schema.field("packages", &T::packages);
    schema.field("packageCount", &T::package_count);
    schema.field("totalSizeMb", &T::total_size_mb, " 各包估算体积之和（MB）。");
}

void describe(json::RecordSchema<ListCondaTemplatesPayload>& schema) {
    schema.named("ListCondaTemplatesPayload", kTemplateModule, " 列出模版入参。");
    schema.also_read_from_array();
    schema.field("language", &ListCondaTemplatesPayload::language, " 界面语言；缺省为 zh-CN。");
}

void describe(json::RecordSchema<ListCondaTemplatesResult>& schema) {
    schema.named("ListCondaTemplatesResult", kTemplateModule, " 模版列表结果。");
    schema.field("templates", &ListCondaTemplatesResult::templates);
    schema.field("language", &ListCondaTemplatesResult::language, " 实际使用的语言的规范代码。");
}

std::string localized_template_text(const std::optional<config::LanguageTexts>& texts, config::UiLanguage language,
                                    std::string_view plain) {
    if (texts) {
        using enum config::UiLanguage::Value;
        // For French with only an English text "Soil", this tries French, then Chinese, and stops
        // at "Soil". The requested language may occur twice in the list, which merely repeats a
        // failed lookup.
        for (const auto candidate : std::initializer_list<config::UiLanguage>{language, ZhCn, EnUs, ZhHk, EsEs, FrFr}) {
            if (const auto found = config::text_in(*texts, candidate); !found.empty()) return std::string(found);
        }
        // Reached when none of the listed languages gave a text; it takes the first value that is
        // not blank, whatever its code.
        for (const auto& [code, value] : *texts) {
            if (!text::is_blank(value)) return std::string(text::trim(value));
        }
    }
    // Used when there are no texts or all are blank. If plain is blank too, the result is an empty
    // string.
    return std::string(text::trim(plain));
}

CondaTemplateSummary summarize_preset_template(const CatalogPresetJson& preset, config::UiLanguage language) {
    CondaTemplateSummary summary{
        .id = preset.id,
        .name = config::localized_text(preset.title, language),
        .description = config::localized_text(preset.description, language),
        .names = preset.title,
        .descriptions = preset.description,
        .python_version = preset.python_version,
        .is_custom = false,
    };
    fill_packages(summary, preset.package_names, language);
    return summary;
}

// The name and description are always set here, since localized_template_text returns a string: a
// template without usable text gets "" rather than null.
CondaTemplateSummary summarize_custom_template(const StoredCustomTemplate& custom, config::UiLanguage language) {
    CondaTemplateSummary summary{
        .id = custom.id,
        .name = localized_template_text(custom.names, language, custom.name),
        .description = localized_template_text(custom.descriptions, language, custom.description),
        .names = custom.names,
        .descriptions = custom.descriptions,
        .python_version = custom.python_version,
        .is_custom = true,
    };
    fill_packages(summary, custom.package_names, language);
    return summary;
}

Result<ListCondaTemplatesResult> list_conda_templates(db::Connection& connection,
                                                      const std::optional<std::string>& language_code) {
    // Reading the rows first means that a database error ends the call before any summary is
    // built; the presets are not returned alone.
    OQ_TRY_ASSIGN(const auto stored, db::list_template_rows(connection));
    const auto language = config::UiLanguage::from_code(language_code.value_or("zh-CN"));

    // Reports the code of the resolved language, not the caller's string, so the caller can see
    // which language was really applied.
    ListCondaTemplatesResult result{.language = language.code()};
    for (const auto& preset : geo_catalog().presets)
        result.templates.push_back(summarize_preset_template(preset, language));
    for (const auto& custom : stored) result.templates.push_back(summarize_custom_template(custom, language));
    return result;
}

}  // namespace orbiquill::conda
