// The "#" comments by which this program recognises the files that it has exported.
#pragma once

#include <optional>
#include <string_view>

namespace orbiquill::conda {

// The trimmed text after the "#", when the line is a comment.
std::optional<std::string_view> comment_text(std::string_view line);

// Whether a comment begins with "generated-by:" and names this product, in any letter case.
bool is_generated_by_marker(std::string_view comment);

// The trimmed text after the first `key`, which is given in lower case and found in any.
std::optional<std::string_view> marker_value(std::string_view comment, std::string_view key);

}  // namespace orbiquill::conda
