// Running the tools of the private toolchain.
#pragma once

#include "error/app_error.h"
#include "platform/process.h"

namespace orbiquill::welcome {

inline constexpr std::chrono::minutes kSelfCheckLimit{2};

// Captured output as valid UTF-8, without the white space around it.
std::string decode_trimmed_output(std::string_view bytes);

// "Some(1)", or "None" for a child that a signal ended.
std::string debug_exit_code(const platform::ExitStatus& status);

// The error for a failed platform::run_process: TaskTimeout or TaskCancelled about `label`, or else `start_failure`.
AppError run_failure(std::error_code cause, std::string label, AppError start_failure);

// The root's Google Cloud CLI with its private configuration and interpreter; the caller adds the arguments.
[[nodiscard]] Result<platform::ProcessCommand> new_gcloud_command(const fs::path& root);

// The self-check: succeeds when the root's Google Cloud CLI runs.
[[nodiscard]] Result<> verify_gcloud_cli(const fs::path& root, std::stop_token stop);

}  // namespace orbiquill::welcome
