/*
 * Extracts "#" comment text from a line, then tests it for the product's marker or cuts out the
 * value after a key.
 */
#include "features/templates/comment_header.h"

#include "util/text.h"

namespace orbiquill::conda {

std::optional<std::string_view> comment_text(std::string_view line) {
    const auto comment = text::strip_prefix(text::trim_start(line), "#");
    if (!comment) return std::nullopt;
    return text::trim(*comment);
}

bool is_generated_by_marker(std::string_view comment) {
    const auto lowered = text::to_ascii_lower(comment);
    return lowered.starts_with("generated-by:") && text::contains(lowered, "orbiquill");
}

std::optional<std::string_view> marker_value(std::string_view comment, std::string_view key) {
    // ASCII lowering keeps the length, so the offset also fits the original, whose letter case the
    // value retains.
    const auto at = text::to_ascii_lower(comment).find(key);
    if (at == std::string::npos) return std::nullopt;
    return text::trim(comment.substr(at + key.size()));
}

}  // namespace orbiquill::conda
