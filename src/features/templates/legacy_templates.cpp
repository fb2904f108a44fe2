/*
 * Carries custom templates from a JSON file into the database in separate steps: a query whether
 * the table is still empty, a read of the file that needs no connection, and the insertion. The
 * split lets a caller do the slow file work without holding the database. A file that cannot be
 * read is logged, while a failed query of the table is returned as an error.
 */
#include "features/templates/legacy_templates.h"

#include "features/templates/conda_template.h"
#include "features/templates/template_store.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/outside_file.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kLogTarget = "conda_template";
// Larger than any file that a person's templates make.
constexpr std::size_t kMaxLegacyFileBytes = std::size_t{4} << 20;

}  // namespace

Result<bool> legacy_migration_pending(db::Connection& connection) {
    OQ_TRY_ASSIGN(const auto stored, db::list_template_rows(connection));
    return stored.empty();
}

std::optional<std::string> read_legacy_templates_file(const fs::path& data_dir) {
    const auto path = data_dir / kLegacyTemplatesFile;
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;

    auto text = platform::read_outside_file(path, kMaxLegacyFileBytes);
    // Folded into the same error value, so that one branch below reports both kinds of failure.
    if (text && !text::is_valid_utf8(*text)) {
        text = tl::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    if (!text) {
        logs::warn(kLogTarget, "读取旧版模版 JSON 失败: {}", text.error().message());
        return std::nullopt;
    }
    return std::move(*text);
}

Result<> migrate_legacy_custom_templates(db::Connection& connection, const fs::path& data_dir, std::string_view text) {
    // Asked again here, since rows may have been added while the file was read.
    OQ_TRY_ASSIGN(const bool pending, legacy_migration_pending(connection));
    if (!pending) return {};

    const auto file = json::decode_text<CustomTemplatesFile>(text);
    if (!file || file->templates.empty()) return {};

    for (const auto& custom : file->templates) {
        const auto summary = summarize_custom_template(custom, config::UiLanguage::ZhCn);
        // A row that fails is logged and the others still go in.
        if (auto inserted = db::insert_template_row(connection, custom, summary.package_count, summary.total_size_mb);
            !inserted) {
            logs::warn(kLogTarget, "导入旧版模版 {} 失败: {}", custom.id, inserted.error().fmt_display());
        }
    }
    const auto path = data_dir / kLegacyTemplatesFile;
    auto backup = path;
    // Replaces ".json" as a whole, which gives "conda_custom_templates.json.bak".
    backup.replace_extension(".json.bak");
    std::error_code error;
    if (fs::rename(path, backup, error); error) logs::warn(kLogTarget, "备份旧版模版 JSON 失败: {}", error.message());
    return {};
}

}  // namespace orbiquill::conda
