#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace orbiquill::platform {

struct AtomicWriteError {
    enum class Step { Write, Replace };

    Step step;
    std::error_code code;
};

// Writes a temporary file beside `target` (readable by the user only), flushes it to the disk and renames it over
// `target`. After a failure the target is unchanged and the temporary file is gone.
[[nodiscard]] tl::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view content);

}  // namespace orbiquill::platform
