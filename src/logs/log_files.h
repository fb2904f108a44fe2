// The log directory and the files in it.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace orbiquill::logs {

// Computes the path; creates nothing.
std::filesystem::path log_dir();

std::filesystem::path current_log_file();

// Whether the path names a rotated log (not the current one, not a crash log).
bool is_app_log_file(const std::filesystem::path& path);

// Creates the log directory when missing and makes it the user's alone (0700).
[[nodiscard]] std::error_code ensure_private_log_dir();

// Makes a file of the logs readable and writable by the user alone (0600).
std::error_code make_private_file(const std::filesystem::path& path);

// Moves a current log of 10 MiB or more aside and then keeps only the five newest rotated logs.
void rotate_log_file();

// For problems of the logging itself, which cannot be logged.
void report_to_stderr(std::string_view message);

}  // namespace orbiquill::logs
