// Facts and services of the operating system that concern this process itself.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbiquill::platform {

std::string_view os_name();
std::string architecture_name();
// What conda calls this system, such as "linux-64".
std::string conda_platform_tag();
int process_id();

std::optional<std::string> environment_variable(const char* name);

// Empty when it cannot be found out.
std::filesystem::path executable_path();
// Starts `program`, without arguments, in place of this process. Returns only when that fails.
std::error_code replace_process(const std::filesystem::path& program);

// The calling thread's stack, one frame per line.
std::string capture_backtrace();

// Calls `handler` on the failing thread when the process hits a bad access or aborts, and then lets it die of that.
void on_fatal_signal(void (*handler)(const char* description));

// Makes a write to a closed pipe fail instead of ending the process.
void survive_broken_pipes();

// Hands the heap's free pages back to the system; worth it after a large document has been let go.
void release_free_memory();
// From now on a large block goes back to the system as soon as it is freed, on whichever thread. Otherwise the heap
// raises its thresholds after the first large block, and each worker thread's heap keeps such blocks' room at its end,
// where release_free_memory does not reach.
void return_large_blocks_at_once();

// Returns the only remaining stream to standard output. From then on, whatever this process or its children print
// goes to standard error.
std::FILE* take_standard_output();

}  // namespace orbiquill::platform
