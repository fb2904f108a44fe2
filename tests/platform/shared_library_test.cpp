// Libraries opened by name while the program runs.
#include <gmock/gmock.h>

#include <cstddef>
#include <initializer_list>

#include "platform/shared_library.h"

namespace orbiquill::platform {
namespace {

TEST(SharedLibraryTest, AnOpenedLibraryGivesTheFunctionsThatItHas) {
    void* c = open_library("libc.so.6");
    ASSERT_NE(c, nullptr);
    const auto length = reinterpret_cast<std::size_t (*)(const char*)>(library_symbol(c, "strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("seven c"), 7U);
    EXPECT_EQ(library_symbol(c, "no_such_function_anywhere"), nullptr);
}

TEST(SharedLibraryTest, ALibraryThatCannotBeOpenedIsNullAndHasNoSymbols) {
    // Without a name the loader would give the program itself.
    for (const char* name :
         std::initializer_list<const char*>{"libno-such-library.so.1", "/nonexistent/libc.so.6", "", nullptr}) {
        SCOPED_TRACE(name ? name : "(none)");
        void* library = open_library(name);
        EXPECT_EQ(library, nullptr);
        EXPECT_EQ(library_symbol(library, "strlen"), nullptr);
    }
}

}  // namespace
}  // namespace orbiquill::platform
