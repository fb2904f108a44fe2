// Replies written for the web engine: the same values, in ASCII.
#include "shell/ascii_json.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace orbiquill::shell {
namespace {

struct Case {
    const char* name;
    std::string json;
    std::string ascii;
};

class EscapeBeyondAscii : public testing::TestWithParam<Case> {};

// The exact text is compared first, then both texts are parsed, which shows that the escapes stand
// for the same values.
TEST_P(EscapeBeyondAscii, WritesEveryOtherCharacterAsAnEscapeOfTheSameValue) {
    const auto& [_, json, ascii] = GetParam();
    EXPECT_EQ(escape_beyond_ascii(json), ascii);
    EXPECT_EQ(Json::parse(ascii), Json::parse(json));
}

// Characters beyond U+FFFF need two escapes. For U+1F30D, taking away 0x10000 leaves 0xF30D; its
// upper bits 0x3C give d83c and its lower ten bits 0x30D give df0d. The last function names each
// test after its case, so those names must be plain letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeBeyondAscii,
    testing::Values(Case{"Ascii", R"({"a":"x\"y","b":[1,true]})", R"({"a":"x\"y","b":[1,true]})"},
                    Case{"TwoBytes", R"(["é"])", R"(["\u00e9"])"},
                    Case{"ThreeBytesBetweenAscii", R"({"locationKind":"a沙箱b"})",
                         R"({"locationKind":"a\u6c99\u7bb1b"})"},
                    Case{"FourBytesAsASurrogatePair", R"(["🌍!"])", R"(["\ud83c\udf0d!"])"},
                    Case{"OneAfterAnother", R"(["üü"])", R"(["\u00fc\u00fc"])"},
                    // Past the first eight bytes, and as a word's last byte after more ASCII.
                    Case{"AfterWordsOfAscii", R"(["abcdefghijklmnopqrsé"])", R"(["abcdefghijklmnopqrs\u00e9"])"},
                    Case{"LastInAWord", R"(["abcé01234567890123456é"])", R"(["abc\u00e901234567890123456\u00e9"])"}),
    [](const auto& info) { return info.param.name; });

TEST(EscapeBeyondAscii, KeepsAnAsciiTextWithoutACopy) {
    // A text of 1 MiB lies on the heap, where a move keeps its address; a short one could sit
    // inside the string object and change its address with every move.
    std::string json(1 << 20, ' ');
    json.front() = '"';
    json.back() = '"';
    const char* const data = json.data();
    EXPECT_EQ(escape_beyond_ascii(std::move(json)).data(), data);
}

}  // namespace
}  // namespace orbiquill::shell
