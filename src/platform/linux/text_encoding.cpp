/*
 * Converts text in the locale's encoding, or UTF-16 of either byte order, to UTF-8. Input that
 * cannot be converted gives no value rather than partial text. For locale bytes, no value can also
 * mean that the encoding is already UTF-8 or has no converter.
 */
#include "platform/text_encoding.h"

#include <glib.h>
#include <iconv.h>
#include <langinfo.h>

#include <strings.h>
#include <cerrno>

#include <string>

namespace orbiquill::platform {

std::optional<std::string> locale_bytes_to_utf8(std::string_view bytes) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || strcasecmp(codeset, "UTF-8") == 0 ||
        strcasecmp(codeset, "utf8") == 0) {
        return std::nullopt;
    }
    iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string input(bytes);
    // Four output bytes for each input byte, plus some spare: iconv would fail if the room ran
    // out.
    std::string output(bytes.size() * 4 + 16, '\0');
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    const std::size_t converted = iconv(converter, &in, &in_left, &out, &out_left);
    // A sequence cut off at the end of the input fails the first call; the second, without input,
    // writes out whatever the converter still holds back.
    const bool complete = converted != static_cast<std::size_t>(-1) &&
                          iconv(converter, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!complete) return std::nullopt;
    // For 3 input bytes the buffer has 28; with 25 left over, 3 are kept.
    output.resize(output.size() - out_left);
    return output;
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t index = 0; index < units.size(); ++index) {
        const auto first = static_cast<unsigned char>(bytes[2 * index]);
        const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        // The bytes 20 AC make the unit 0x20AC in big-endian order and 0xAC20 in little-endian
        // order.
        units[index] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    // Empty input is valid and gives empty text, not a missing value.
    if (units.empty()) return std::string();
    glong written = 0;
    GError* error = nullptr;
    gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()),
                                       static_cast<glong>(units.size()), nullptr, &written, &error);
    if (converted == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string text(converted, static_cast<std::size_t>(written));
    g_free(converted);
    return text;
}

}  // namespace orbiquill::platform
