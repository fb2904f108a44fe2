/*
 * Prepares fetched lab text and refuses blank input.
 */
#include "features/bundles/lab_text.h"

#include "features/bundles/oqn_text.h"
#include "util/text.h"

namespace orbiquill::synchronize {

Result<std::string> normalize_lab_text(std::string_view text) {
    // Removed before the blank test, so that a lone mark counts as empty.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text::is_blank(text)) return fail(AppError::other("实验室同步包内容为空"));
    return changing::to_lf_line_ends(text);
}

}  // namespace orbiquill::synchronize
