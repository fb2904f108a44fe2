#include "platform/windows/console_text.h"

#include "platform/text_encoding.h"
#include "util/text.h"

namespace orbiquill::platform::windows {
namespace {

bool is_utf16_like(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() % 2 != 0) return false;
    std::size_t zeros = 0;
    for (std::size_t at = 1; at < bytes.size(); at += 2) zeros += bytes[at] == '\0' ? 1 : 0;
    return 2 * zeros >= bytes.size() / 2;
}

}  // namespace

std::string decode_console_output(std::string_view bytes) {
    while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.empty()) return {};
    if (bytes.starts_with("\xFF\xFE")) {
        if (auto text = utf16_to_utf8(bytes.substr(2), false)) return std::move(*text);
        return text::to_utf8_lossy(bytes);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        if (auto text = utf16_to_utf8(bytes.substr(2), true)) return std::move(*text);
        return text::to_utf8_lossy(bytes);
    }
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    if (is_utf16_like(bytes)) {
        if (auto text = utf16_to_utf8(bytes, false)) return std::move(*text);
    }
    if (auto text = locale_bytes_to_utf8(bytes); text && !text->empty() && text::is_valid_utf8(*text)) {
        return std::move(*text);
    }
    return text::to_utf8_lossy(bytes);
}

}  // namespace orbiquill::platform::windows
