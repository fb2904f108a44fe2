// What the heap gives back to the system once a large block is let go.
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system.h"

namespace orbiquill::platform {
namespace {

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

char* touched(std::size_t bytes) {
    auto* block = static_cast<char*>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

struct Resident {
    double held = 0;
    double after = 0;
};

// On a thread of its own, as a command's answer is built: a block of `bytes`, every page written, with a small one
// made after it, which keeps the heap's end from being trimmed; the resident memory while the block is held and once
// it is let go. A larger block made and let go first has raised the heap's thresholds.
Resident while_held_and_after(std::size_t bytes) {
    Resident resident;
    std::thread([&] {
        std::free(touched(bytes + bytes / 2));
        auto* block = touched(bytes);
        auto* after_it = touched(4096);
        resident.held = resident_mib();
        std::free(block);
        resident.after = resident_mib();
        std::free(after_it);
    }).join();
    return resident;
}

TEST(Heap, ALargeBlockLetGoOnAnyThreadGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds freed memory back by design";
#endif
    return_large_blocks_at_once();
    const auto [held, after] = while_held_and_after(std::size_t{16} << 20);
    EXPECT_LT(after, held - 12) << held << " MiB held, " << after << " MiB after";
}

}  // namespace
}  // namespace orbiquill::platform
