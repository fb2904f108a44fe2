// The text of a fetched lab package as it is parsed, hashed and returned: no byte-order mark, LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::synchronize {

[[nodiscard]] Result<std::string> normalize_lab_text(std::string_view text);

}  // namespace orbiquill::synchronize
