// The shapes of secret that the redaction masks, in the order in which they are applied. Each pattern captures, in
// its one group, the part that stays; the rest of the match becomes "[REDACTED]". RE2 syntax, matched byte-wise.
#pragma once

#include <array>

namespace orbiquill::logs {

struct SecretShape {
    const char* name;
    const char* pattern;
};

inline constexpr const char* kPrivateKeyBeginLine = R"re(-----BEGIN[A-Z0-9 ]*PRIVATE KEY-----)re";
inline constexpr const char* kPrivateKeyEndLine = R"re(-----END[A-Z0-9 ]*PRIVATE KEY-----)re";

inline constexpr std::array kSecretShapes{
    // The whole block; without its END line, the rest of the text.
    SecretShape{"private key block",
                R"re(()-----BEGIN[A-Z0-9 ]*PRIVATE KEY-----(?s:.*?)(?:-----END[A-Z0-9 ]*PRIVATE KEY-----|\z))re"},
    // "private_key": "…" in any spacing, also inside an escaped JSON text
    SecretShape{"JSON secret field",
                R"re(((?i:\\?"(?:private_key|client_secret|refresh_token|access_token|id_token)\\?"\s*:\s*\\?"))re"
                R"re()(?:[^"\\]|\\[^"])*)re"},
    // access_token=…, "clientSecret": "…", and "--access-token", "…" in an argument list
    SecretShape{"secret field", R"re(((?i:(?:access|refresh|(?:\b|_)id)[_-]?token|client[_-]?secret)re"
                                R"re(|auth(?:orization)?[_-]?code|code[_-]?verifier))re"
                                R"re((?:\\?["']?\s*[:=]\s*\\?["']?|", "))[\w.~+/%=-]+)re"},
    SecretShape{"query parameter", R"re(([?&](?:code|token)=)[\w.~+/%=-]+)re"},
    SecretShape{"bearer credential", R"re((\b(?i:bearer)\s+)[\w.~+/%=-]+)re"},
    // Base64: with a digit, "+" or "/", or with a capital inside (which words rarely have)
    SecretShape{"basic or negotiate credential",
                R"re((\b(?i:basic|negotiate)\s+)(?:[A-Za-z0-9+/]*[0-9+/][A-Za-z0-9+/]*|[A-Za-z]+[A-Z][A-Za-z]*)=*)re"},
    SecretShape{"JWT", R"re(()eyJ[\w-]+\.[\w-]+\.[\w-]*)re"},
    SecretShape{"Google access token", R"re((ya29\.)[\w.-]{16,})re"},
    SecretShape{"Google refresh token", R"re(((?:^|[^A-Za-z0-9/.+-])1//)[\w.-]{16,})re"},
    SecretShape{"Google authorisation code", R"re(((?:^|[^\w/.-])4/\dA)[\w.-]{16,})re"},
    SecretShape{"Google client secret", R"re((GOCSPX-)[\w.-]{16,})re"},
    SecretShape{"Google API key", R"re(((?:^|[^A-Za-z0-9+/])AIza)[\w-]{35})re"},
    // A command line as an argument list, and as plain text
    SecretShape{"quoted secret option", R"re((--(?:access-token|token|password)", ")(?:[^"\\]|\\.)*)re"},
    SecretShape{"secret option", R"re((--(?:access-token|token|password)(?:=|\s+))[^\s"',[\]]+)re"},
};

}  // namespace orbiquill::logs
