/*
 * Serves the interface's packed files. A request path is decoded into a key, which is looked up in
 * the table together with its fallbacks; the first match is unpacked and given a content type.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "shell/log.h"
#include "util/text.h"

namespace orbiquill::shell {
namespace {

// A "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view encoded) {
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char* digits = encoded.data() + i + 1;
        std::uint8_t byte = 0;
        // Both digits must lie within the text and both must be consumed: "%41" becomes "A", while
        // "%4G" and a final "%4" stay as they are.
        const bool escaped = encoded[i] == '%' && i + 2 < encoded.size() &&
                             std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2;
        bytes += escaped ? static_cast<char>(byte) : encoded[i];
        if (escaped) i += 2;
    }
    // Converted only once all bytes are collected, because one character may be spread over
    // several escapes, as in "%E4%BD%A0".
    return text::to_utf8_lossy(bytes);
}

// "/" becomes "/index.html" and "assets/a.js" becomes "/assets/a.js". One trailing slash is
// dropped, before decoding, so an escaped one stays.
std::string key_of(std::string_view request_path) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    const auto path = percent_decode(request_path);
    if (path.empty()) return "/index.html";
    return path.starts_with('/') ? path : '/' + path;
}

std::optional<std::string> decompress(std::string_view packed) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    const auto* input = reinterpret_cast<const std::uint8_t*>(packed.data());
    std::size_t input_size = packed.size();
    std::string content;
    while (true) {
        // With no buffer offered, the decoder keeps its output inside. BrotliDecoderTakeOutput
        // then lends it until the next call on the decoder, so it is copied at once.
        std::size_t no_buffer = 0;
        const auto state =
            BrotliDecoderDecompressStream(decoder.get(), &input_size, &input, &no_buffer, nullptr, nullptr);
        if (state == BROTLI_DECODER_RESULT_SUCCESS) return content;
        // A request for more input fails as well: the whole file was given at the start, so it
        // must be cut short.
        if (state != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
        std::size_t size = 0;
        const auto* output = BrotliDecoderTakeOutput(decoder.get(), &size);
        content.append(reinterpret_cast<const char*>(output), size);
    }
}

// A tag, or the eleven set bits that begin a frame followed by the mark of layer III.
bool is_mp3(std::string_view content) {
    // 0xE6 keeps the last three sync bits and the two layer bits: 0xFB & 0xE6 is 0xE2.
    return content.starts_with("ID3") || (content.size() > 1 && content[0] == '\xFF' && (content[1] & 0xE6) == 0xE2);
}

// Signatures in the content win over the key's extension, and whatever neither identifies is taken
// for HTML.
const char* content_type_of(std::string_view key, std::string_view content) {
    if (content.starts_with("\x89PNG")) return "image/png";
    if (content.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (is_mp3(content)) return "audio/mpeg";
    if (key.ends_with(".js") || key.ends_with(".mjs")) return "text/javascript";
    if (key.ends_with(".css")) return "text/css";
    if (key.ends_with(".svg")) return "image/svg+xml";
    return "text/html";
}

}  // namespace

std::optional<Asset> resolve_asset(AssetTable table, std::string_view request_path) {
    const auto requested = key_of(request_path);
    for (const auto& key : {requested, requested + ".html", requested + "/index.html", std::string("/index.html")}) {
        if (key != requested) logs::debug(kLogTarget, "内嵌文件 {} 不存在，回退到 {}", requested, key);
        const auto file = std::ranges::find(table, key, &PackedFile::key);
        if (file == table.end()) continue;

        auto content = decompress(file->brotli);
        // A file that does not unpack ends the search; the remaining fallbacks are not tried.
        if (!content) break;
        const char* content_type = content_type_of(requested, *content);
        return Asset{std::move(*content), content_type};
    }
    logs::error(kLogTarget, "无法提供内嵌文件: {}", text::debug_quote(requested));
    return std::nullopt;
}

}  // namespace orbiquill::shell
