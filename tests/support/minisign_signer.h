// Makes minisign keys and signatures with libsodium, so that tests can sign update packages.
#pragma once

#include <string>
#include <string_view>

namespace orbiquill::test {

class MinisignSigner {
public:
    enum class Mode { Plain, Prehashed };

    MinisignSigner();

    // The public-key file, and its Base64 (the form of the application's configuration).
    std::string public_key_file() const;
    std::string public_key_base64() const;

    // A signature file over `data`.
    std::string sign(std::string_view data, Mode mode = Mode::Prehashed,
                     std::string_view trusted_comment = "timestamp:0\tfile:package.tar.gz") const;

private:
    std::string key_id_;
    std::string public_key_;
    std::string secret_key_;
};

std::string base64(std::string_view bytes);

}  // namespace orbiquill::test
