/*
 * Rewrites JSON as pure ASCII without parsing it. That works because valid JSON has characters
 * beyond ASCII only inside strings, where an escape may stand for them. Plain stretches are copied
 * whole, and each UTF-8 sequence between them is decoded and escaped.
 */
#include "shell/ascii_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orbiquill::shell {
namespace {

bool beyond_ascii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// The first byte beyond ASCII from `at` on, eight bytes at a time: a reply of megabytes is usually ASCII throughout.
std::string::const_iterator next_beyond_ascii(std::string::const_iterator at, std::string::const_iterator end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, &*at, sizeof word);
        // This tells only that one of the eight bytes is beyond ASCII; the search below finds
        // which, and also covers a tail shorter than eight.
        if (word & kHighBits) break;
        at += 8;
    }
    return std::find_if(at, end, beyond_ascii);
}

void append_escape(std::string& out, std::uint32_t unit) {
    constexpr const char* kHex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string escape_beyond_ascii(std::string json) {
    auto at = next_beyond_ascii(json.cbegin(), json.cend());
    if (at == json.cend()) return json;
    std::string out;
    out.reserve(json.size() + json.size() / 8);
    out.append(json.cbegin(), at);
    while (at != json.cend()) {
        const auto plain = next_beyond_ascii(at, json.cend());
        out.append(at, plain);
        if ((at = plain) == json.cend()) break;
        const auto lead = static_cast<unsigned char>(*at);
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        std::uint32_t code = lead & (0x7F >> length);
        for (int index = 1; index < length && at + index != json.cend(); ++index) {
            code = (code << 6) | (static_cast<unsigned char>(at[index]) & 0x3F);
        }
        if (code > 0xFFFF) {
            append_escape(out, 0xD800 + ((code - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            append_escape(out, code);
        }
        at += std::min<std::ptrdiff_t>(length, json.cend() - at);
    }
    return out;
}

}  // namespace orbiquill::shell
