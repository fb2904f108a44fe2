/*
 * Cleans package text step by step: the mark goes first, so that a file holding nothing else
 * counts as blank, then line ends are rewritten and the result is searched for NUL.
 */
#include "features/bundles/oqn_text.h"

#include "util/text.h"

namespace orbiquill::changing {

std::string to_lf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            out += text[at];
            continue;
        }
        out += '\n';
        // Steps over the LF of a pair: "a\r\nb\rc" becomes "a\nb\nc".
        if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    }
    return out;
}

Result<std::string> normalize_oqn_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text::is_blank(text)) return fail(AppError::other(".oqn 内容为空"));
    auto normalized = to_lf_line_ends(text);
    if (normalized.find('\0') != std::string::npos) return fail(AppError::other(".oqn 含有非法空字符"));
    return normalized;
}

}  // namespace orbiquill::changing
