#include "features/templates/legacy_templates.h"

#include "features/templates/conda_template.h"
#include "features/templates/template_store.h"
#include "json/codec.h"
#include "logs/log.h"
#include "util/files.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kLogTarget = "conda_template";
// Larger than any file that a person's templates make.
constexpr std::size_t kMaxLegacyFileBytes = std::size_t{4} << 20;

}  // namespace

Result<> migrate_legacy_custom_templates(db::Connection& connection,
                                         const std::optional<std::filesystem::path>& data_dir) {
    OQ_TRY_ASSIGN(const auto stored, db::list_template_rows(connection));
    if (!stored.empty() || !data_dir) return {};

    const auto path = *data_dir / kLegacyTemplatesFile;
    std::error_code error;
    if (!fs::exists(path, error)) return {};

    const auto text = read_text_file(path, kMaxLegacyFileBytes);
    if (!text) {
        logs::warn(kLogTarget, "读取旧版模版 JSON 失败: {}", text.error().message());
        return {};
    }
    const auto file = json::decode_text<CustomTemplatesFile>(*text);
    if (!file || file->templates.empty()) return {};

    for (const auto& custom : file->templates) {
        const auto summary = summarize_custom_template(custom, config::UiLanguage::ZhCn);
        if (auto inserted = db::insert_template_row(connection, custom, summary.package_count, summary.total_size_mb);
            !inserted) {
            logs::warn(kLogTarget, "导入旧版模版 {} 失败: {}", custom.id, inserted.error().fmt_display());
        }
    }
    auto backup = path;
    backup.replace_extension(".json.bak");
    if (fs::rename(path, backup, error); error) logs::warn(kLogTarget, "备份旧版模版 JSON 失败: {}", error.message());
    return {};
}

}  // namespace orbiquill::conda
