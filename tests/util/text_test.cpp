/*
 * Pins the text helpers to literal results at their edges: empty input, malformed UTF-8, and
 * characters just outside the set that a helper acts on.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace orbiquill::text {
namespace {

using Case = std::pair<std::string, std::string>;

TEST(Text, SplitsKeepingEmptyPieces) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(split("", ','), Pieces{""});
    EXPECT_EQ(split(",a,,b,", ','), (Pieces{"", "a", "", "b", ""}));
    EXPECT_EQ(split_lines(""), Pieces{});
    // CR LF is one break but LF CR is two, hence the empty piece between c and d; the final break
    // opens no further line.
    EXPECT_EQ(split_lines("a\r\nb\rc\n\rd\n"), (Pieces{"a", "b", "c", "", "d"}));
    EXPECT_EQ(split_lines("\n\na"), (Pieces{"", "", "a"}));
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    for (const auto& [input, trimmed] : std::vector<Case>{
             {"", ""},
             {" \t\r\n", ""},
             {"\u3000\u00A0a b\u2029\u0085", "a b"},
             {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},
             {"遥感 ", "遥感"},
             {"a \x85", "a \x85"},  // a stray continuation byte is not U+0085
         }) {
        EXPECT_EQ(trim(input), trimmed);
    }
}

TEST(Text, ReplacesEachMaximalInvalidSequenceOnce) {
    // A truncated but possible prefix such as F0 9F 8C becomes one U+FFFD. After E0 the byte 80 is
    // impossible, so E0 80 AF gives three, one for each byte.
    for (const auto& [bytes, lossy] : std::vector<Case>{
             {"é地🌍", "é地🌍"},
             {"\xFF ok", "\uFFFD ok"},
             {"\xE5\x9C!", "\uFFFD!"},
             {"\xF0\x9F\x8C", "\uFFFD"},
             {"\xC0\xAF", "\uFFFD\uFFFD"},
             {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
             {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
             {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
         }) {
        EXPECT_EQ(to_utf8_lossy(bytes), lossy);
        EXPECT_EQ(is_valid_utf8(bytes), bytes == lossy);
    }
}

TEST(Text, CountsAndCutsByCharacter) {
    EXPECT_EQ(char_count("aé地🌍"), 4u);
    // The characters take 1, 2, 3 and 4 bytes, so the first three end after byte 6.
    EXPECT_EQ(take_chars("aé地🌍", 3), "aé地");
    EXPECT_EQ(take_chars("aé", 9), "aé");
}

TEST(Text, FoldsOnlyAsciiLetters) {
    // [ and @ stand just after Z and just before A, where a range one too wide would show.
    EXPECT_EQ(to_ascii_lower("ÉAZ[@"), "Éaz[@");
    EXPECT_EQ(to_ascii_upper("éaz{`"), "éAZ{`");
    EXPECT_TRUE(equals_ignore_ascii_case(".OQT", ".oqt"));
    EXPECT_FALSE(equals_ignore_ascii_case(".oqt2", ".oqt"));
}

TEST(Text, QuotesListsForDiagnosis) {
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_list(std::vector<std::string>{"a \"b\"", "c\\d\n\x1b地"}), R"(["a \"b\"", "c\\d\n\u{1b}地"])");
}

}  // namespace
}  // namespace orbiquill::text
