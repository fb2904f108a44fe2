// The text of a machine-change package as the preview reads it: no byte-order mark, LF line ends, no NUL.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::changing {

[[nodiscard]] Result<std::string> normalize_oqn_text(std::string_view text);

// Every CR LF pair, then every other CR, becomes one LF.
std::string to_lf_line_ends(std::string_view text);

}  // namespace orbiquill::changing
