// Checks minisign signatures with libsodium: Ed25519 over the data ("Ed") or over its BLAKE2b-512 hash ("ED"), the
// key id, and the global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace orbiquill::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    // `text` is a public-key file: an optional "untrusted comment:" line and the Base64 key line.
    static tl::expected<PublicKey, std::string> parse(std::string_view text);
    // As parse, of the Base64 of such a file (the form of the application's configuration).
    static tl::expected<PublicKey, std::string> parse_base64(std::string_view text);
};

// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
[[nodiscard]] tl::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                               std::string_view signature_file);

// Standard Base64; null when the text is not.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace orbiquill::updater
