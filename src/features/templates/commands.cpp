/*
 * Connects the template operations to the command table. The database commands run their operation
 * inside with_connection and return its Result; listing and importing do their file reading before
 * they take the connection for the main work. Parsing needs no database and goes through run_job
 * instead. The registration at the end binds each handler to its command name, help text and
 * parameter names.
 */
#include "features/templates/commands.h"

#include "commands/job.h"
#include "commands/registry.h"
#include "features/templates/legacy_templates.h"
#include "features/templates/oqt_input.h"
#include "platform/folders.h"
#include "util/text.h"

namespace orbiquill::conda {

// The application's data directory comes from the platform layer here, so the handle itself is not needed. The
// legacy file is read with the connection free, so that whatever lies at its name cannot hold up other commands.
Result<ListCondaTemplatesResult> list_conda_templates_cmd(App&, db::DbState& db,
                                                          const ListCondaTemplatesPayload& payload) {
    const auto data_dir = platform::app_data_dir();
    std::optional<std::string> legacy;
    // A failed check counts as nothing to migrate, so it cannot fail the listing by itself. This
    // use of the connection ends before the file is read.
    if (data_dir && db.with_connection(legacy_migration_pending).value_or(false)) {
        legacy = read_legacy_templates_file(*data_dir);
    }
    // Migration and listing share one use of the connection, in this order, so templates imported
    // just now already appear in the answer. legacy is set only when data_dir is, which makes the
    // dereference valid.
    return db.with_connection([&](db::Connection& connection) {
        if (legacy) std::ignore = migrate_legacy_custom_templates(connection, *data_dir, *legacy);
        return list_conda_templates(connection, payload.language);
    });
}

Result<CondaTemplateSummary> create_conda_template_cmd(db::DbState& db, const CreateCondaTemplatePayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return create_conda_template(connection, payload); });
}

Result<CondaTemplateSummary> update_conda_template_cmd(db::DbState& db, const UpdateCondaTemplatePayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return update_conda_template(connection, payload); });
}

Result<bool> delete_conda_template_cmd(db::DbState& db, const DeleteCondaTemplatePayload& payload) {
    // The return type is spelled out because the lambda leaves either with the error from OQ_TRY
    // or with a plain true.
    return db.with_connection([&payload](db::Connection& connection) -> Result<bool> {
        OQ_TRY(delete_conda_template(connection, payload));
        return true;
    });
}

Result<ExportCondaTemplateResult> export_conda_template_cmd(App& app, db::DbState& db,
                                                            const ExportCondaTemplatePayload& payload) {
    return db.with_connection(
        [&](db::Connection& connection) { return export_conda_template(connection, payload, app.opener()); });
}

Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload) {
    // payload is captured by reference, so run_job must be done with the lambda before this
    // function returns.
    return run_job("模版解析任务异常终止", [&payload] { return parse_conda_template_oqt(payload); });
}

// A file is read before the connection is taken, so that a slow disk holds up no other command.
Result<ImportOqtResult> import_conda_template_cmd(db::DbState& db, const ImportOqtPayload& payload) {
    // Works on a copy because the payload is const and its text may have to be filled in.
    auto read = payload;
    // Text that is present but blank counts as absent, so the file path is used; otherwise the
    // given text goes on unchanged and no file is read here.
    if (!payload.oqt_text || text::is_blank(*payload.oqt_text)) {
        OQ_TRY_ASSIGN(read.oqt_text, read_oqt_input(std::nullopt, payload.file_path));
        // With the text loaded, the path is cleared so that import_conda_template receives a
        // single source.
        read.file_path.reset();
    }
    return db.with_connection([&read](db::Connection& connection) { return import_conda_template(connection, read); });
}

}  // namespace orbiquill::conda

namespace orbiquill::features::templates {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    auto templates = table.section(CommandSection::Templates);
    // The trailing strings name the handler's parameters in signature order: "app", "db",
    // "payload" here, but only "payload" for the parser. Changing a signature means changing this
    // list too.
    templates.add("list_conda_templates_cmd", Async,
                  "列出预设 Conda 科研模版及其预装包元数据（名称 / 领域 / 体积 / 简介 / 许可证）。\n\n"
                  "`payload.language` 控制领域与简介文案：`zh-CN` / `en-US` / `zh-HK`。\n"
                  "自定义模版从 SQLite `conda_templates` 读取（必要时导入旧版 JSON）。",
                  conda::list_conda_templates_cmd, "app", "db", "payload");
    templates.add("create_conda_template_cmd", Async, "创建用户自定义 Conda 模版并持久化到 SQLite。",
                  conda::create_conda_template_cmd, "db", "payload");
    templates.add("update_conda_template_cmd", Async, "更新用户自定义 Conda 模版", conda::update_conda_template_cmd,
                  "db", "payload");
    templates.add("delete_conda_template_cmd", Async, "删除（硬删除）用户自定义 Conda 模版。",
                  conda::delete_conda_template_cmd, "db", "payload");
    templates.add("export_conda_template_cmd", Async,
                  "导出 Conda 科研模版为跨平台 `.oqt`（注释头软件标记 + 规范化 JSON）。\n\n"
                  "`outputPath` 优先；否则可设 `saveToDownloads: true` 写入下载目录并定位文件。\n"
                  "二者皆空则只返回文件全文。",
                  conda::export_conda_template_cmd, "app", "db", "payload");
    templates.add("parse_conda_template_oqt_cmd", Async,
                  "解析并清洗 Orbiquill `.oqt` 模版（预览，不落盘）。\n\n"
                  "校验软件标记、UTF-8 / BOM / 换行、Python、注册表包名等；名称/简介超长会截断并写入 warnings。",
                  conda::parse_conda_template_oqt_cmd, "payload");
    templates.add("import_conda_template_cmd", Async, "从 `.oqt` 导入并创建自定义 Conda 模版。",
                  conda::import_conda_template_cmd, "db", "payload");
}

}  // namespace orbiquill::features::templates
