// The import half of the template files, apart from the preview so that the file readers need no database: a cleaned
// preview stored as a new custom template.
#include "features/templates/import_conda_template.h"
#include "features/templates/template_editing.h"
#include "json/codec.h"
#include "logs/log.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::import_conda_template";

}  // namespace

// The payload adds no members of its own, so these pointers reach the inherited ones. Keys and
// their order match the preview's schema, and the same JSON therefore fits both.
void describe(json::RecordSchema<ImportOqtPayload>& schema) {
    using T = ImportOqtPayload;
    schema.named("ImportOqtPayload", kModule, "解析并创建自定义模版的入参。");
    schema.also_read_from_array();
    schema.field("filePath", &T::file_path);
    schema.field("oqtText", &T::oqt_text);
    schema.field("nameOverride", &T::name_override);
    schema.field("descriptionOverride", &T::description_override);
    schema.field("language", &T::language);
}

void describe(json::RecordSchema<ImportOqtResult>& schema) {
    using T = ImportOqtResult;
    schema.named("ImportOqtResult", kModule, "导入并落盘后的结果。");
    schema.field("template", &T::template_summary);
    schema.field("warnings", &T::warnings);
    schema.field("sourceTemplateId", &T::source_template_id);
}

// Cleans the payload afresh instead of accepting an earlier preview, so nothing is stored that has
// not passed the checks. Any failure there returns before the database is touched.
Result<ImportOqtResult> import_conda_template(db::Connection& connection, const ImportOqtPayload& payload) {
    OQ_TRY_ASSIGN(auto cleaned, parse_conda_template_oqt(payload));
    // The source id is not handed over; it serves only the log line and the result.
    OQ_TRY_ASSIGN(auto summary, insert_imported_template(connection, cleaned.name, cleaned.description,
                                                         cleaned.python_version, cleaned.package_names, cleaned.names,
                                                         cleaned.descriptions, payload.language));
    // Has to come before the return, which moves the summary and the source id away.
    logs::info("import_conda_template", "已导入模版 source_id={} new_id={} name={} packages={}",
               cleaned.source_template_id, summary.id, summary.name.value_or(""), summary.package_count);
    return ImportOqtResult{std::move(summary), std::move(cleaned.warnings), std::move(cleaned.source_template_id)};
}

}  // namespace orbiquill::conda
