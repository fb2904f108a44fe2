#include "logs/crash.h"

#include <cstdlib>
#include <exception>

#include "logs/log.h"
#include "logs/log_files.h"
#include "logs/redact.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "runtime/clock.h"

namespace orbiquill::logs {

void install_panic_hook() {
    std::set_terminate([] { panic(current_exception_reason()); });
    platform::on_fatal_signal([](const char* description) {
        platform::kill_running_children();
        panic_hook(description);
    });
}

void panic_hook(std::string_view reason, std::source_location location) try {
    const auto crash_text = redact_secrets(
        fmt::format("【FATAL CRASH】线程 Panic 导致程序崩溃!\n位置: [{}:{}:{}]\n原因: {}\n\nBacktrace:\n{}",
                    location.file_name(), location.line(), location.column(), reason, platform::capture_backtrace()));

    // The file first: the failing thread may be holding the log's own lock.
    std::ignore = ensure_private_log_dir();
    const auto crash_log = log_dir() / fmt::format("crash-{}.log", current_clock().unix_seconds());
    // Private (the text may hold what a tool printed), and never written through a link planted at the name.
    std::ignore = platform::write_file_atomically(crash_log, crash_text + '\n');
    write(Level::Error, "panic", crash_text);
} catch (...) {
    // There is nowhere left to report to.
}

void panic(std::string_view reason, std::source_location location) {
    panic_hook(reason, location);
    platform::kill_running_children();
    std::_Exit(kFatalExitStatus);
}

std::string current_exception_reason() {
    try {
        if (const auto exception = std::current_exception()) std::rethrow_exception(exception);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
    }
    return "无法解析的自定义 Panic 信息";
}

}  // namespace orbiquill::logs
