/*
 * Keeps run-time secrets in one process-wide queue under a mutex. register_secret adds to it,
 * dropping the oldest beyond the limit, and mask_registered_secrets searches a text for each held
 * value.
 */
#include "logs/secret_registry.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace orbiquill::logs {
namespace {

// Tokens are renewed hourly; the oldest are forgotten once this many are held.
constexpr std::size_t kHeldSecrets = 256;

struct Registry {
    std::mutex mutex;
    std::deque<std::string> secrets;
};

Registry& registry() {
    static auto* const instance = new Registry;  // never destroyed: logging goes on until the process ends
    return *instance;
}

}  // namespace

void register_secret(std::string_view secret) {
    const auto first = secret.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return;
    secret = secret.substr(first, secret.find_last_not_of(" \t\r\n") - first + 1);
    // Measured after trimming, so blanks cannot lift a short text over the limit.
    if (secret.size() < kShortestSecret) return;

    auto& held = registry();
    const std::lock_guard lock(held.mutex);
    if (std::ranges::find(held.secrets, secret) != held.secrets.end()) return;
    held.secrets.emplace_back(secret);
    if (held.secrets.size() > kHeldSecrets) held.secrets.pop_front();
}

std::string mask_registered_secrets(std::string text) {
    auto& held = registry();
    const std::lock_guard lock(held.mutex);
    for (const auto& secret : held.secrets) {
        // 10 is the length of "[REDACTED]": searching on behind the mask keeps a secret such as
        // "REDACTED" from being found inside it endlessly.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) {
            text.replace(at, secret.size(), "[REDACTED]");
        }
    }
    return text;
}

}  // namespace orbiquill::logs
