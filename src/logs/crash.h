// Crash logs: what is recorded when a thread fails irrecoverably.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace orbiquill::logs {

inline constexpr int kFatalExitStatus = 101;

// Routes uncaught exceptions (exit status 101) and fatal signals (which still end the process) to panic_hook.
void install_panic_hook();

// Writes the reason with a backtrace to a crash log and to the log, and returns.
void panic_hook(std::string_view reason, std::source_location location = std::source_location::current());

// Records the failure and ends the process with status 101.
[[noreturn]] void panic(std::string_view reason, std::source_location location = std::source_location::current());

// The message of the exception being handled, or a fixed text when it carries none.
std::string current_exception_reason();

}  // namespace orbiquill::logs
