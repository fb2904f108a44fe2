/*
 * Creates, updates, deletes and imports custom templates on top of the row functions in the db
 * namespace. Input is trimmed and checked first, then made into a StoredCustomTemplate, summarised
 * in the chosen language and written; the summary is also what the caller gets back. Creating and
 * importing share insert_new, which picks a fresh id, while updating reads the stored rows first
 * to keep texts in other languages. No state is held here: everything lasting goes through the
 * connection passed in.
 */
#include "features/templates/template_editing.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/discovery/python_version.h"
#include "features/packages/package_name.h"
#include "features/templates/template_store.h"
#include "json/codec.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// The limits for templates typed in by the user, counted in characters after trimming. The schema
// descriptions below quote the same numbers, 10 and 50, as plain text, so they have to be changed
// together.
constexpr std::size_t kMaxNameChars = 10;
constexpr std::size_t kMaxDescriptionChars = 50;
// The limits for imported templates equal those that the row writer enforces. Raising them here
// alone would let a text pass check_fields and then be refused on insert.
constexpr std::size_t kMaxImportedNameChars = 64;
constexpr std::size_t kMaxImportedDescriptionChars = 500;

// Holds the input after check_fields has trimmed and accepted it; callers build their records from
// this, not from the raw payload.
struct TemplateFields {
    std::string name;
    std::string description;
    std::string python_version;
    std::vector<std::string> package_names;
};

// Text that was blank before trimming has a count of 0 and is refused by the lower bound.
bool fits(std::string_view text, std::size_t most) {
    const auto count = text::char_count(text);
    return count >= 1 && count <= most;
}

// Stops at the first bad field, in the order name, description, Python version, packages, so the
// user sees one message at a time. The limits are parameters because typed and imported templates
// differ only in those.
Result<TemplateFields> check_fields(std::string_view name, std::string_view description,
                                    std::string_view python_version, const std::vector<std::string>& package_names,
                                    std::size_t max_name, std::size_t max_description) {
    TemplateFields fields{std::string(text::trim(name)),
                          std::string(text::trim(description)),
                          std::string(text::trim(python_version)),
                          {}};
    if (!fits(fields.name, max_name)) {
        return fail(AppError::other(fmt::format("模版名称无效（1–{} 个字符）", max_name)));
    }
    if (!fits(fields.description, max_description)) {
        return fail(AppError::other(fmt::format("简介无效（1–{} 个字符）", max_description)));
    }
    if (!is_supported_python_version(fields.python_version)) {
        return fail(AppError::other("Python 版本仅支持 3.10 / 3.11 / 3.12"));
    }
    OQ_TRY_ASSIGN(fields.package_names, validate_package_names(package_names));
    return fields;
}

bool is_preset_id(std::string_view id) {
    const auto& presets = geo_catalog().presets;
    return std::ranges::any_of(presets, [id](const auto& preset) { return preset.id == id; });
}

// Ids are matched like the table matches them, so that an id in other letters keeps the other languages' texts.
const StoredCustomTemplate* find_stored_template(const std::vector<StoredCustomTemplate>& stored, std::string_view id) {
    const auto found = std::ranges::find_if(
        stored, [id](const auto& custom) { return text::equals_ignore_ascii_case(custom.id, id); });
    // The pointer leads into `stored` and is good only while that vector lives unchanged; null
    // means that no row has the id.
    return found == stored.end() ? nullptr : &*found;
}

// Each character that is not an ASCII letter or digit, whatever its length in bytes, becomes one '_'.
std::string slug_template_name(std::string_view name) {
    std::string slug;
    for (std::size_t at = 0; at < name.size();) {
        // Decoding moves `at` forward by a whole character, so a three-byte character gives one
        // '_' and not three.
        const auto decoded = text::decode_first(name.substr(at));
        at += decoded.size;
        const char32_t c = decoded.value;
        const bool keep = c < 0x80 && text::is_ascii_alphanumeric(static_cast<char>(c));
        const char mapped = keep ? static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c) : '_';
        // A run of replaced characters collapses into one: "My Env 测试!" gives "my_env_" here, and
        // the trimming below makes it "my_env".
        if (mapped == '_' && slug.ends_with('_')) continue;
        slug.push_back(mapped);
    }
    const auto first = slug.find_first_not_of('_');
    // Reached when the name has no ASCII letter or digit: "测试" leaves only "_", and an empty name
    // leaves nothing. The fixed word keeps the id from having an empty middle part.
    if (first == std::string::npos) return "template";
    return slug.substr(first, slug.find_last_not_of('_') - first + 1);
}

// How many later milliseconds a new template may take when its own id is taken.
constexpr int kMaxIdSteps = 1000;

Result<CondaTemplateSummary> insert_new(db::Connection& connection, StoredCustomTemplate custom,
                                        config::UiLanguage language) {
    // The id has to be set before the summary is made from the record. The summary in turn comes
    // before the insert, because its package count and size are stored with the row.
    OQ_TRY_ASSIGN(custom.id, make_custom_template_id(connection, custom.name));
    auto summary = summarize_custom_template(custom, language);
    OQ_TRY(db::insert_template_row(connection, custom, summary.package_count, summary.total_size_mb));
    return summary;
}

}  // namespace

void describe(json::RecordSchema<CreateCondaTemplatePayload>& schema) {
    using T = CreateCondaTemplatePayload;
    schema.named("CreateCondaTemplatePayload", kTemplateModule, " 创建自定义模版入参。");
    // In an array, position decides which field a value belongs to, so reordering the calls below
    // changes what such input means. The same holds for the update and delete payloads.
    schema.also_read_from_array();
    schema.field("name", &T::name, " 模版名称，去除首尾空白后 1–10 个字符。");
    schema.field("description", &T::description, " 简介，去除首尾空白后 1–50 个字符。");
    schema.field("pythonVersion", &T::python_version, " Python 版本：3.10、3.11 或 3.12。");
    schema.field("packageNames", &T::package_names, " 从已确认的搜索结果中选择的包名。");
    schema.field("language", &T::language, " 界面语言：决定返回文案与名称、简介保存的语言键。");
}

void describe(json::RecordSchema<UpdateCondaTemplatePayload>& schema) {
    using T = UpdateCondaTemplatePayload;
    schema.named("UpdateCondaTemplatePayload", kTemplateModule, " 更新自定义模版入参。");
    schema.also_read_from_array();
    schema.field("templateId", &T::template_id, " 要修改的自定义模版 id（`custom-…`）。");
    schema.field("name", &T::name, " 模版名称，去除首尾空白后 1–10 个字符。");
    schema.field("description", &T::description, " 简介，去除首尾空白后 1–50 个字符。");
    schema.field("pythonVersion", &T::python_version, " Python 版本：3.10、3.11 或 3.12。");
    schema.field("packageNames", &T::package_names, " 从已确认的搜索结果中选择的包名。");
    schema.field("language", &T::language, " 界面语言：决定返回文案与名称、简介保存的语言键。");
}

void describe(json::RecordSchema<DeleteCondaTemplatePayload>& schema) {
    schema.named("DeleteCondaTemplatePayload", kTemplateModule, " 删除自定义模版入参。");
    schema.also_read_from_array();
    schema.field("templateId", &DeleteCondaTemplatePayload::template_id, " 要删除的自定义模版 id（`custom-…`）。");
}

// Blank entries are skipped, but one invalid name fails the whole list. For names outside the
// catalogue, {" Foo ", "", "foo"} gives {"foo"}. A list of blanks alone ends in the same error as
// an empty one.
Result<std::vector<std::string>> validate_package_names(const std::vector<std::string>& names) {
    std::vector<std::string> cleaned;
    for (const auto& written : names) {
        const auto name = text::trim(written);
        if (name.empty()) continue;
        if (!is_valid_package_name(name)) {
            return fail(AppError::other(fmt::format("包名非法（仅允许字母数字与 ._-）: {}", name)));
        }
        const auto* known = find_catalog_package(name);
        auto canonical = known ? known->name : text::to_ascii_lower(name);
        // Repeats are looked for after the spelling is settled, so names that differ only in case
        // count as one. The first occurrence keeps its place, which preserves the order of
        // selection.
        if (std::ranges::find(cleaned, canonical) == cleaned.end()) cleaned.push_back(std::move(canonical));
    }
    if (cleaned.empty()) return fail(AppError::other("请至少选择一个包"));
    return cleaned;
}

Result<std::string> make_custom_template_id(db::Connection& connection, std::string_view name) {
    const auto slug = slug_template_name(text::trim(name));
    // The clock is read once and the loop counts up from that value. "My Env" at 1700000000000
    // gives "custom-my_env-1700000000000", and if that is taken, the next try ends in 001.
    const auto now = current_clock().unix_millis();
    for (int step = 0; step < kMaxIdSteps; ++step) {
        auto id = fmt::format("custom-{}-{}", slug, now + step);
        OQ_TRY_ASSIGN(const bool taken, db::template_id_taken(connection, id));
        if (!taken) return id;
    }
    // Reached only when all 1000 candidates are taken; a failing lookup has already returned its
    // own error from the loop.
    return fail(AppError::database(fmt::format("无法为模版分配新的 id: custom-{}-{}", slug, now)));
}

// The key is the code that UiLanguage reports, not the string passed in, so it agrees with the key
// that update_conda_template writes. Without a language the text goes under the one for "zh-CN".
config::LanguageTexts one_language_texts(const std::optional<std::string>& language, std::string_view text) {
    return {{config::UiLanguage::from_code(language.value_or("zh-CN")).code(), std::string(text::trim(text))}};
}

Result<CondaTemplateSummary> create_conda_template(db::Connection& connection,
                                                   const CreateCondaTemplatePayload& payload) {
    OQ_TRY_ASSIGN(auto fields, check_fields(payload.name, payload.description, payload.python_version,
                                            payload.package_names, kMaxNameChars, kMaxDescriptionChars));
    const auto language = config::UiLanguage::from_code(payload.language.value_or("zh-CN"));
    // The id stays empty until insert_new fills it. Name and description are copied, not moved,
    // because the language maps below still need them.
    StoredCustomTemplate custom{
        .name = fields.name,
        .description = fields.description,
        .python_version = std::move(fields.python_version),
        .package_names = std::move(fields.package_names),
        .names = one_language_texts(payload.language, fields.name),
        .descriptions = one_language_texts(payload.language, fields.description),
    };
    return insert_new(connection, std::move(custom), language);
}

Result<CondaTemplateSummary> update_conda_template(db::Connection& connection,
                                                   const UpdateCondaTemplatePayload& payload) {
    const auto id = text::trim(payload.template_id);
    if (id.empty()) return fail(AppError::other("模版 id 无效"));
    // Presets come from the catalogue, so this is decided without the database, and the user
    // learns that the template is a preset instead of reading that it was not found.
    if (is_preset_id(id)) return fail(AppError::other("预设模版不可编辑"));
    OQ_TRY_ASSIGN(auto fields, check_fields(payload.name, payload.description, payload.python_version,
                                            payload.package_names, kMaxNameChars, kMaxDescriptionChars));
    const auto language = config::UiLanguage::from_code(payload.language.value_or("zh-CN"));

    // The update statement overwrites both map columns whole, so the stored maps have to be loaded
    // and carried over. Otherwise, saving in one language would erase the name and description in
    // the others.
    OQ_TRY_ASSIGN(const auto stored, db::list_template_rows(connection));
    const auto* earlier = find_stored_template(stored, id);
    auto names = earlier && earlier->names ? *earlier->names : config::LanguageTexts();
    auto descriptions = earlier && earlier->descriptions ? *earlier->descriptions : config::LanguageTexts();
    // Adds or replaces a single entry: a template with texts in two languages, saved in one of
    // them, still has the other afterwards.
    names[language.code()] = fields.name;
    descriptions[language.code()] = fields.description;

    // Takes the id in its stored spelling when a row was found. Otherwise the given id goes on to
    // the update, whose row count decides whether the template exists.
    const StoredCustomTemplate custom{
        .id = earlier ? earlier->id : std::string(id),
        .name = fields.name,
        .description = fields.description,
        .python_version = std::move(fields.python_version),
        .package_names = std::move(fields.package_names),
        .names = std::move(names),
        .descriptions = std::move(descriptions),
    };
    auto summary = summarize_custom_template(custom, language);
    OQ_TRY_ASSIGN(const bool updated,
                  db::update_template_row(connection, custom, summary.package_count, summary.total_size_mb));
    // No changed row means that no editable template has this id. The summary is already built by
    // then but is dropped, so the caller gets an error and not data that was never saved.
    if (!updated) return fail(AppError::other("未找到可更新的自定义模版"));
    return summary;
}

Result<> delete_conda_template(db::Connection& connection, const DeleteCondaTemplatePayload& payload) {
    const auto id = text::trim(payload.template_id);
    if (id.empty()) return fail(AppError::other("模版 id 无效"));
    if (is_preset_id(id)) return fail(AppError::other("预设模版不可删除"));
    OQ_TRY_ASSIGN(const bool deleted, db::delete_template_row(connection, id));
    // Deleting is not silently repeatable: a second call with the same id finds no row and ends
    // here.
    if (!deleted) return fail(AppError::other("未找到可删除的自定义模版"));
    return {};
}

Result<CondaTemplateSummary> insert_imported_template(db::Connection& connection, std::string_view name,
                                                      std::string_view description, std::string_view python_version,
                                                      const std::vector<std::string>& package_names,
                                                      const std::optional<config::LanguageTexts>& names,
                                                      const std::optional<config::LanguageTexts>& descriptions,
                                                      const std::optional<std::string>& language) {
    // The wider limits apply to the single name and description, which are required even when the
    // maps bring texts of their own.
    OQ_TRY_ASSIGN(auto fields, check_fields(name, description, python_version, package_names, kMaxImportedNameChars,
                                            kMaxImportedDescriptionChars));
    StoredCustomTemplate custom{
        .name = fields.name,
        .description = fields.description,
        .python_version = std::move(fields.python_version),
        .package_names = std::move(fields.package_names),
        .names = names && !names->empty() ? *names : one_language_texts(language, fields.name),
        .descriptions =
            descriptions && !descriptions->empty() ? *descriptions : one_language_texts(language, fields.description),
    };
    // The language selects the texts of the returned summary and, where a map was absent or empty
    // above, the key of its one entry. It does not alter maps that came with entries.
    return insert_new(connection, std::move(custom), config::UiLanguage::from_code(language.value_or("zh-CN")));
}

}  // namespace orbiquill::conda
