/*
 * Turns either a text handed in directly or a file on disk into one string with LF line ends,
 * ready for a parser. The text wins over the path and has only its size checked first. A path goes
 * through checks on the path itself, the entry and its reported size before the read, and the
 * bytes then have to pass the size and encoding checks. Both routes end in normalize_oqt_text, so
 * its blank and NUL checks hold for either source.
 */
#include "features/templates/oqt_input.h"

#include <fmt/format.h>

#include "platform/outside_file.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

bool contains_nul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

Result<std::string> read_oqt_file(const fs::path& path) {
    const auto shown = display(path);
    if (!path.is_absolute()) return fail(AppError::other("filePath 必须是绝对路径"));
    // When the entry cannot be examined, this test lets the path through and the open below
    // reports the reason. A link whose kind is Missing gets the second message, because the link
    // itself does exist.
    if (const auto entry = platform::look_at(path); entry && entry->kind != platform::EntryKind::Regular) {
        if (!entry->link && entry->kind == platform::EntryKind::Missing) {
            return fail(AppError::io(fmt::format(".oqt 文件不存在: {}", shown)));
        }
        return fail(AppError::other(fmt::format(".oqt 路径不是普通文件（{}）: {}", platform::describe(*entry), shown)));
    }
    if (!text::equals_ignore_ascii_case(path.extension().string(), ".oqt")) {
        return fail(AppError::other(fmt::format("仅支持 .oqt 模版文件（收到 {}）", shown)));
    }

    auto file = platform::OutsideFile::open(path);
    if (!file) return fail(AppError::io(fmt::format("无法读取 .oqt 元数据 {}: {}", shown, file.error().message())));
    if (file->size() > kMaxOqtFileBytes) {
        return fail(AppError::other(fmt::format(".oqt 文件过大（{} 字节，上限 {}）", file->size(), kMaxOqtFileBytes)));
    }

    // The file may have grown since: read enough to report that, but not without bound.
    const auto bytes = file->read(2 * kMaxOqtFileBytes);
    if (!bytes) return fail(AppError::io(fmt::format("读取 .oqt 失败 {}: {}", shown, bytes.error().message())));
    return decode_oqt_file_bytes(*bytes);
}

}  // namespace

Result<std::string> read_oqt_input(const std::optional<std::string>& oqt_text,
                                   const std::optional<std::string>& file_path) {
    // A blank text counts as absent, so a caller may send an empty text along with a path and
    // still have the file read.
    if (oqt_text && !text::is_blank(*oqt_text)) {
        if (oqt_text->size() > kMaxOqtTextBytes) {
            return fail(
                AppError::other(fmt::format(".oqt 内容过大（{} 字节，上限 {}）", oqt_text->size(), kMaxOqtTextBytes)));
        }
        return normalize_oqt_text(*oqt_text);
    }
    if (file_path && !text::is_blank(*file_path)) return read_oqt_file(text::trim(*file_path));
    return fail(AppError::other("请提供 oqtText 或 filePath"));
}

Result<std::string> decode_oqt_file_bytes(std::string_view bytes) {
    if (bytes.empty()) return fail(AppError::other(".oqt 文件为空"));
    // Tests the bytes actually read, which catches a file that grew after its size was taken.
    // Exactly 524288 bytes still pass.
    if (bytes.size() > kMaxOqtFileBytes) {
        return fail(AppError::other(fmt::format(".oqt 内容过大（{} 字节，上限 {}）", bytes.size(), kMaxOqtFileBytes)));
    }
    if (contains_nul(bytes)) return fail(AppError::other(".oqt 含有非法空字节，不是有效文本"));
    if (!text::is_valid_utf8(bytes)) return fail(AppError::other(".oqt 必须为 UTF-8 编码（跨平台统一）"));
    return normalize_oqt_text(bytes);
}

Result<std::string> normalize_oqt_text(std::string_view oqt_text) {
    // The mark goes first, so that a document holding nothing else is reported as blank.
    oqt_text = text::strip_prefix(oqt_text, "\uFEFF").value_or(oqt_text);
    if (text::is_blank(oqt_text)) return fail(AppError::other(".oqt 内容为空"));
    if (contains_nul(oqt_text)) return fail(AppError::other(".oqt 含有非法空字符"));

    auto normalized = fmt::to_string(fmt::join(text::split_lines(oqt_text), "\n"));
    // The join puts LF between lines only, so a final line end is added back: "a\r\nb\r\n" becomes
    // "a\nb\n".
    if (oqt_text.ends_with('\n') || oqt_text.ends_with('\r')) normalized += '\n';
    return normalized;
}

}  // namespace orbiquill::conda
