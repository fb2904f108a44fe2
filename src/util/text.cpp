/*
 * Decodes, trims, splits and quotes text without assuming that it is valid UTF-8. The loops over
 * characters advance by the size decode_first reports, which is at least one byte, so they end on
 * any input. The ASCII helpers work on single bytes and leave the bytes of longer characters
 * alone. Functions that return string_views point into the caller's text, which must outlive the
 * result.
 */
#include "util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace orbiquill::text {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

DecodedChar decode_first(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return {lead, 1, true};
    // 0x80 to 0xBF can only continue a character, 0xC0 and 0xC1 would only start overlong forms,
    // and leads above 0xF4 exceed U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return {kReplacementCharacter, 1, false};

    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The range of the second byte rules out overlong forms, surrogates and values above U+10FFFF.
    unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // Keeps the payload bits of the lead, four of them for length 3. The bytes E2 82 AC start with
    // 2, then give 0x82 and finally 0x20AC, the euro sign.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // A text that ends early reads as a zero byte, which is below every allowed range and so
        // counts as invalid.
        const unsigned byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        // Takes only the bytes that fitted, so the offending one is decoded anew: E2 followed by
        // "A" gives one replacement character and then "A".
        if (byte < low || byte > high) return {kReplacementCharacter, i, false};
        value = (value << 6) | (byte & 0x3F);
        // Only the second byte has a narrowed range; later ones may be any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto c = decode_first(bytes);
        // The flag decides, not the value, because a U+FFFD written in the text is itself valid.
        if (!c.valid) return false;
        bytes.remove_prefix(c.size);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string result;
    while (!bytes.empty()) {
        const auto c = decode_first(bytes);
        result += c.valid ? bytes.substr(0, c.size) : "\uFFFD";
        bytes.remove_prefix(c.size);
    }
    return result;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // An invalid sequence counts as one character, which agrees with the result of to_utf8_lossy.
    for (; !text.empty(); ++count) text.remove_prefix(decode_first(text).size);
    return count;
}

std::string_view take_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    // Moves by whole characters, so the cut never splits one; a count beyond the end yields the
    // whole text.
    for (; count > 0 && end < text.size(); --count) end += decode_first(text.substr(end)).size;
    return text.substr(0, end);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto c = decode_first(text);
        // Invalid bytes decode to U+FFFD, which is not white space, so trimming stops at them.
        if (!is_white_space(c.value)) break;
        text.remove_prefix(c.size);
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        const auto c = decode_first(text.substr(start));
        // The character must reach exactly to the end. In a space followed by a stray 0x80, the
        // backward search lands on the space, whose size 1 leaves one byte over; without this test
        // the stray byte would be cut off.
        if (!is_white_space(c.value) || start + c.size != text.size()) break;
        text.remove_suffix(c.size);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool is_blank(std::string_view text) {
    return trim_start(text).empty();
}

std::string to_ascii_lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), ascii_lower);
    return result;
}

std::string to_ascii_upper(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), ascii_upper);
    return result;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Letters outside ASCII must match byte for byte, so "Ä" and "ä" differ.
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_alphanumeric(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alphanumeric_or(std::string_view text, std::string_view others) {
    // True for an empty text; callers that need content must test for it.
    return std::ranges::all_of(
        text, [others](char c) { return is_ascii_alphanumeric(c) || others.find(c) != std::string_view::npos; });
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

std::optional<std::string_view> strip_prefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    return text.substr(prefix.size());
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto end = text.find(separator);
        // Without a further separator `end` is npos and this takes the rest, so "a," gives "a" and
        // an empty piece.
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Adds the text up to the next line end and removes just as much; the line end itself goes
        // below.
        text.remove_prefix(lines.emplace_back(text.substr(0, text.find_first_of("\r\n"))).size());
        // CR is tested before LF so that CR LF counts as one end. LF CR counts as two, and
        // "a\n\rb" gives "a", an empty line and "b".
        if (text.starts_with('\r')) text.remove_prefix(1);
        if (text.starts_with('\n')) text.remove_prefix(1);
    }
    return lines;
}

std::string debug_quote(std::string_view text) {
    std::string result = "\"";
    while (!text.empty()) {
        const auto c = decode_first(text);
        switch (c.value) {
            case '"': result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            case '\0': result += "\\0"; break;
            // Also reached for invalid bytes; the default branch would copy them raw and make the
            // result invalid UTF-8.
            case kReplacementCharacter: result += "\uFFFD"; break;
            default:
                if (is_control(c.value)) {
                    result += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
                } else {
                    result += text.substr(0, c.size);
                }
        }
        text.remove_prefix(c.size);
    }
    return result + '"';
}

std::string debug_list(std::span<const std::string> items) {
    std::string result = "[";
    for (const auto& item : items) {
        // Only the first item has the address of the span's start, so a comma precedes all the
        // others.
        if (&item != items.data()) result += ", ";
        result += debug_quote(item);
    }
    return result + ']';
}

}  // namespace orbiquill::text
