// A file that exists only in memory: a way to hand a large text to another process along with its descriptor.
#pragma once

#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "platform/linux/unique_fd.h"

namespace orbiquill::platform {

// A file holding `content`, sealed so that no process can change its content or size any more. Closed on exec.
[[nodiscard]] tl::expected<UniqueFd, std::error_code> sealed_memory_file(std::string_view name,
                                                                         std::string_view content);

}  // namespace orbiquill::platform
