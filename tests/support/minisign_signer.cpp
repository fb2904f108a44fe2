/*
 * Builds key and signature files in minisign's text layout from one random Ed25519 key pair. The
 * constructor starts libsodium and fills the key id and both keys, and the other methods only read
 * them. Each signature file holds two signatures, the second of which binds the trusted comment to
 * the first.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

namespace orbiquill::test {
namespace {

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string detached(std::string_view message, const std::string& secret_key) {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message), message.size(),
                         bytes(secret_key));
    return signature;
}

}  // namespace

// ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so the last byte is cut
// off: 3 bytes of data give a buffer of 5 and a text of 4.
std::string base64(std::string_view data) {
    std::string text(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes(data), data.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

MinisignSigner::MinisignSigner()
    : key_id_(8, '\0'), public_key_(crypto_sign_PUBLICKEYBYTES, '\0'), secret_key_(crypto_sign_SECRETKEYBYTES, '\0') {
    // Zero means started and 1 means already started by an earlier signer, so only a negative
    // result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    randombytes_buf(key_id_.data(), key_id_.size());
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key_.data()),
                        reinterpret_cast<unsigned char*>(secret_key_.data()));
}

std::string MinisignSigner::public_key_file() const {
    // The encoded part is 2 + 8 + 32 = 42 bytes, which makes 56 Base64 characters without padding.
    return "untrusted comment: minisign public key\n" + base64("Ed" + key_id_ + public_key_) + "\n";
}

std::string MinisignSigner::public_key_base64() const {
    return base64(public_key_file());
}

std::string MinisignSigner::sign(std::string_view data, Mode mode, std::string_view trusted_comment) const {
    std::string message(data);
    if (mode == Mode::Prehashed) {
        // The 64-byte BLAKE2b hash takes the place of the data as the signed message. The tag "ED"
        // below tells a verifier to hash first, and "Ed" that the data itself was signed.
        message.assign(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(), bytes(data), data.size(),
                           nullptr, 0);
    }
    const auto signature = detached(message, secret_key_);
    const auto global = detached(signature + std::string(trusted_comment), secret_key_);
    return "untrusted comment: signature from a test key\n" +
           base64((mode == Mode::Prehashed ? "ED" : "Ed") + key_id_ + signature) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
}

}  // namespace orbiquill::test
