// The log directory and the files in it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orbiquill::logs {

// A current log of this size or more is rotated at the next start; the export packs no file larger than this.
inline constexpr std::size_t kRotationSize = 10 * 1024 * 1024;

// Computes the path; creates nothing.
std::filesystem::path log_dir();

std::filesystem::path current_log_file();

// Whether the path names a rotated log (not the current one, not a crash log).
bool is_app_log_file(const std::filesystem::path& path);

// Creates the log directory when missing and makes it the user's alone (0700).
[[nodiscard]] std::error_code ensure_private_log_dir();

// Moves a current log of kRotationSize or more aside and then keeps only the five newest rotated logs. Only a regular
// file is measured and moved: a link or a FIFO at the name is left to be replaced by the file logging.
void rotate_log_file();

// For problems of the logging itself, which cannot be logged.
void report_to_stderr(std::string_view message);

}  // namespace orbiquill::logs
