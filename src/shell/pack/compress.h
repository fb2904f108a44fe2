/*
 * Packs content with Brotli at its highest quality, in a single call, and throws when the encoder
 * fails.
 */
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbiquill::shell {

inline std::string compress(std::string_view content) {
    // Starts as the worst case, to size the buffer; the encoder then overwrites it with the length
    // written, to which the string is cut.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    std::string packed(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                               reinterpret_cast<std::uint8_t*>(packed.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    packed.resize(size);
    return packed;
}

}  // namespace orbiquill::shell
