// The sealed in-memory file that carries a large text to another process.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/memory_file.h"

namespace orbiquill::platform {
namespace {

// Reads at offsets of its own with pread, so the descriptor's position neither matters nor moves.
// This lets the test read again after its lseek to the end.
std::string read_all(int fd) {
    std::string content;
    char buffer[65536];
    for (off_t at = 0;;) {
        const auto got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return content;
}

TEST(SealedMemoryFileTest, HoldsItsContentWhichNoOneCanChange) {
    struct Case {
        const char* what;
        std::string content;
    };
    // The explicit length 8 keeps the zero after seven characters of text. The last content is
    // 3145728 + 5 + 4097 = 3149830 bytes.
    const Case cases[] = {
        {"nothing", ""},
        {"a line with its terminating zero", std::string("{\"a\":1}\0", 8)},
        // Beyond one write's worth of pages, with zeros inside.
        {"several megabytes", std::string(3 << 20, 'x') + std::string(5, '\0') + std::string(4097, 'y')},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const auto file = sealed_memory_file("test", content);
        ASSERT_TRUE(file) << file.error().message();
        EXPECT_EQ(read_all(file->get()), content);
        EXPECT_EQ(::lseek(file->get(), 0, SEEK_END), static_cast<off_t>(content.size()));
        // Close-on-exec keeps the descriptor from reaching a program started later by accident.
        EXPECT_TRUE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC);

        // Neither written, nor shrunk or grown, nor mapped for writing, nor unsealed.
        EXPECT_EQ(::pwrite(file->get(), "z", 1, 0), -1);
        // Cutting an empty file to zero bytes changes nothing, so it would succeed despite the
        // seals.
        if (!content.empty()) {
            EXPECT_EQ(::ftruncate(file->get(), 0), -1);
        }
        EXPECT_EQ(::ftruncate(file->get(), static_cast<off_t>(content.size() + 4096)), -1);
        // A shared writable mapping would change the content without any write call, so it must be
        // refused too.
        EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file->get(), 0), MAP_FAILED);
        // No further seal is accepted, which means the set of seals is final.
        EXPECT_EQ(::fcntl(file->get(), F_ADD_SEALS, F_SEAL_FUTURE_WRITE), -1);
        EXPECT_EQ(read_all(file->get()), content);
    }
}

}  // namespace
}  // namespace orbiquill::platform
