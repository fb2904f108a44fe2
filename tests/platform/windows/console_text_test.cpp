/*
 * Checks how the bytes of a console program become UTF-8. A byte order mark decides first, then
 * valid UTF-8 is taken as it stands, then zero bytes hint at UTF-16, and what still does not fit
 * gets U+FFFD for its invalid bytes.
 */
#include "platform/windows/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orbiquill::test {
namespace {

namespace windows = platform::windows;

TEST(ConsoleOutput, DecodesByMarkByZeroBytesOrReplacesWhatIsInvalid) {
    using namespace std::string_literals;
    // Strings with zero bytes carry the s suffix, without which they would end at the first one.
    for (const auto& [bytes, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"\xEF\xBB\xBF\xEF\xBB\xBF", ""},
             {"\xEF\xBB\xBF卷 C:", "卷 C:"},
             {"\xFF\xFE"
              "C\0:\0"s,
              "C:"},
             {"\xFE\xFF\0C\0:"s, "C:"},
             {"\xFF\xFE"
              "C\0:"s,
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "C\0:"s},  // odd: taken as UTF-8
             {"\xFF\xFE\x00\xD8"
              "A\0"s,
              "\xEF\xBF\xBD\xEF\xBF\xBD\0\xEF\xBF\xBD"
              "A\0"s},                            // unpaired surrogate
             {"[\0{\0}\0]\0"s, "[\0{\0}\0]\0"s},  // valid UTF-8 comes first
             {"C\0:\0\xE9\0 \0"s, "C:\u00E9 "},   // UTF-16 without a mark
             {"ab\xFF", "ab\xEF\xBF\xBD"},
         }) {
        // The input is printed escaped, since it may hold zero or invalid bytes.
        EXPECT_EQ(windows::decode_console_output(bytes), expected) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace orbiquill::test
