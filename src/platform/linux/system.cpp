#include "platform/system.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orbiquill::platform {
namespace {

constexpr unsigned kCrashReportSeconds = 5;

void (*fatal_signal_handler)(const char*) = nullptr;

void handle_fatal_signal(int number) {
    // Reporting allocates and locks, in a process that is already broken: the alarm ends it if that gets stuck.
    alarm(kCrashReportSeconds);
    fatal_signal_handler(sigdescr_np(number));
    raise(number);
}

std::string describe_frame(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return fmt::format("{}", address);

    const std::unique_ptr<char, decltype(&std::free)> demangled(
        info.dli_sname ? abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, nullptr) : nullptr, std::free);
    const char* name = demangled ? demangled.get() : info.dli_sname ? info.dli_sname : "<unknown>";
    const auto offset = static_cast<char*>(address) - static_cast<char*>(info.dli_fbase);
    return fmt::format("{} ({}+{:#x})", name, info.dli_fname, offset);
}

}  // namespace

std::string_view os_name() {
    return "linux";
}

std::string architecture_name() {
    utsname names{};
    return uname(&names) == 0 ? names.machine : "unknown";
}

std::string conda_platform_tag() {
    const auto architecture = architecture_name();
    return "linux-" + (architecture == "x86_64" ? "64" : architecture);
}

int process_id() {
    return getpid();
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::filesystem::path executable_path() {
    std::error_code unknown;
    return std::filesystem::read_symlink("/proc/self/exe", unknown);
}

std::error_code replace_process(const std::filesystem::path& program) {
    // Whatever a library has left open must not pile up from one restart to the next.
    close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    execl(program.c_str(), program.c_str(), nullptr);
    return {errno, std::generic_category()};
}

std::string capture_backtrace() {
    std::array<void*, 128> frames;
    const int count = backtrace(frames.data(), frames.size());
    std::string lines;
    for (int i = 0; i < count; ++i) lines += fmt::format("{:>4}: {}\n", i, describe_frame(frames[i]));
    return lines;
}

void on_fatal_signal(void (*handler)(const char*)) {
    fatal_signal_handler = handler;

    // A stack of its own lets the handler report an overflow of the calling (main) thread's stack.
    static std::array<char, 256 * 1024> handler_stack;
    const stack_t stack{.ss_sp = handler_stack.data(), .ss_size = handler_stack.size()};
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handle_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(number, &action, nullptr);
}

void survive_broken_pipes() {
    // A handler rather than SIG_IGN, which child processes would inherit.
    signal(SIGPIPE, [](int) {});
}

void release_free_memory() {
    malloc_trim(0);
}

void return_large_blocks_at_once() {
    // Once set, neither rises: the trim stays at glibc's default, and a block of 1 MiB or more is mapped on its own.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

std::FILE* take_standard_output() {
    std::fflush(stdout);
    std::FILE* stream = fdopen(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return stream;
}

}  // namespace orbiquill::platform
