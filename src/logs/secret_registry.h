// The secrets that the process holds at run time (refresh tokens, client secrets, access tokens). Every log record is
// masked with them besides the patterns of redact.h, and texts from outside can be masked before they go anywhere.
#pragma once

#include <string>
#include <string_view>

namespace orbiquill::logs {

// Texts shorter than this are not taken: they would mask ordinary words.
inline constexpr std::size_t kShortestSecret = 8;

// Remembers the secret (trimmed of ASCII blanks) for the rest of the process. Safe from any thread.
void register_secret(std::string_view secret);

// Each registered secret, wherever it stands, becomes "[REDACTED]".
std::string mask_registered_secrets(std::string text);

}  // namespace orbiquill::logs
