// UTF-8 text helpers. "White space" is the Unicode White_Space property and a "character" is a Unicode scalar value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbiquill::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedChar {
    char32_t value;    // U+FFFD when the bytes are not valid
    std::size_t size;  // bytes taken, at least one
    bool valid;
};

// The first character of a text that is not empty.
DecodedChar decode_first(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid sequence by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

std::size_t char_count(std::string_view text);
// The first `count` characters.
std::string_view take_chars(std::string_view text, std::size_t count);

bool is_white_space(char32_t c);
bool is_control(char32_t c);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

bool is_ascii_digit(char c);
bool is_ascii_alphanumeric(char c);
// Whether the text holds nothing but ASCII letters, ASCII digits and the characters of `others`.
bool is_alphanumeric_or(std::string_view text, std::string_view others);

bool contains(std::string_view text, std::string_view part);
// Whether the text holds one of the given ASCII characters.
bool contains_any(std::string_view text, std::string_view characters);
// What follows `prefix`, when the text begins with it.
std::optional<std::string_view> strip_prefix(std::string_view text, std::string_view prefix);

// Empty pieces are kept, so there is always at least one.
std::vector<std::string_view> split(std::string_view text, char separator);
// Lines end at LF, CR LF or CR. A final line end starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

// The diagnostic form of a text: in quotation marks, with those, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);
// The diagnostic form of a list: ["a", "b"].
std::string debug_list(std::span<const std::string> items);

}  // namespace orbiquill::text
