#include "logs/redact.h"

#include <re2/re2.h>

#include <mutex>

#include "logs/secret_registry.h"

namespace orbiquill::logs {
namespace {

// Each alternative captures the part that stays; the rest of the match is the secret.
constexpr const char* kSecretPattern =
    // access_token=…, "clientSecret": "…", and "--access-token", "…" in an argument list
    R"re(((?i:(?:access|refresh|(?:\b|_)id)[_-]?token|client[_-]?secret)re"
    R"re(|auth(?:orization)?[_-]?code|code[_-]?verifier))re"
    R"re((?:\\?["']?\s*[:=]\s*\\?["']?|", "))[\w.~+/%=-]+)re"
    // Query parameters and the Authorization header
    R"re(|([?&](?:code|token)=|\bBearer\s+)[\w.~+/%=-]+)re"
    // Google's access tokens, refresh tokens, authorisation codes and client secrets, wherever they stand
    R"re(|((?:^|[^\w/.-])(?:ya29\.|1//|4/\dA|GOCSPX-))[\w.-]{16,})re";

struct Redactor {
    std::mutex mutex;  // RE2's own locking is invisible to ThreadSanitizer
    RE2 pattern{kSecretPattern, RE2::Latin1};
};

}  // namespace

std::string redact_secrets(std::string text) {
    static auto* const redactor = new Redactor;  // never destroyed: used until the process ends
    text = mask_registered_secrets(std::move(text));
    const std::lock_guard lock(redactor->mutex);
    RE2::GlobalReplace(&text, redactor->pattern, R"(\1\2\3[REDACTED])");
    return text;
}

}  // namespace orbiquill::logs
