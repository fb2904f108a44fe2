/*
 * Parses minisign keys and signature files and checks data against them. Both kinds of file are
 * cut up by lines_of, and decode_base64 turns their key and signature lines into fixed layouts:
 * two algorithm bytes, eight key id bytes, then the key or signature. verify_signature does the
 * format and key id checks before two Ed25519 verifications, one for the data and one for the
 * trusted comment, and succeeds only when both hold. libsodium must be started before use, which
 * sodium_ready sees to.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "util/text.h"

namespace orbiquill::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix, so what follows it is exactly the comment text that
// was signed.
constexpr std::string_view kTrusted = "trusted comment: ";
// 2 + 8 + 64 = 74 bytes, which is 100 characters of padded Base64.
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;

bool sodium_ready() {
    // sodium_init gives 1 when the library was already started, so only a negative result is a
    // failure. The static runs it once, even when several threads arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The views point into `text`, which must outlive them. Blank lines are dropped and CRLF endings
// accepted, so the callers' line counts depend on neither.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!text::is_blank(line)) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    text = text::trim(text);
    // An upper bound that is cut down afterwards: 100 characters get a buffer of 78 bytes, of
    // which a signature line keeps 74.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // When `end` is passed, libsodium reports success even if it stopped at a foreign character,
    // so the stop position must also equal the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

tl::expected<PublicKey, std::string> PublicKey::parse(std::string_view text) {
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
    if (lines.size() != 1) return tl::unexpected<std::string>("a public key has one key line");
    const auto bytes = decode_base64(lines.front());
    if (!bytes || bytes->size() != 2 + 8 + 32)
        return tl::unexpected<std::string>("the key line is not a minisign public key");
    if (bytes->substr(0, 2) != "Ed") return tl::unexpected<std::string>("the public key is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

tl::expected<PublicKey, std::string> PublicKey::parse_base64(std::string_view text) {
    const auto file = decode_base64(text);
    if (!file) return tl::unexpected<std::string>("the public key is not Base64");
    return parse(*file);
}

tl::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                 std::string_view signature_file) {
    if (!sodium_ready()) return tl::unexpected<std::string>("libsodium could not start");
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return tl::unexpected<std::string>("the signature file is malformed");
    const auto signature = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    if (!signature || signature->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES)
        return tl::unexpected<std::string>("the signature file is malformed");

    const auto algorithm = signature->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return tl::unexpected<std::string>("unknown signature algorithm");
    // Tells a wrong key apart from altered data; the Ed25519 check alone would fail the same way
    // for both.
    if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0)
        return tl::unexpected<std::string>("the signature was made with another key");

    const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
    std::string_view message = data;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // For "ED" the signed message is the 64-byte hash, not the data itself.
    if (algorithm == "ED") {
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
    }
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    key.key.data()) != 0)
        return tl::unexpected<std::string>("the signature does not match the data");

    // The trusted comment is signed together with the signature.
    std::string bound(signature->substr(10));
    // The signed bytes are the 64 of the signature followed by the comment without its prefix, so
    // a comment cannot be moved to another signature.
    bound += lines[2].substr(kTrusted.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(bound.data()), bound.size(),
                                    key.key.data()) != 0)
        return tl::unexpected<std::string>("the trusted comment's signature does not match");
    return {};
}

}  // namespace orbiquill::updater
