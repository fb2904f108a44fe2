// Masking of secrets in text that leaves the process: log records, crash logs and the parts of error replies that
// repeat what a caller sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiquill::logs {

// Masks the values of known secret fields (in JSON, queries, options and headers), private key blocks and text shaped
// like a Google token, key or client secret, a JWT or an HTTP credential. Everything that is logged passes through
// here; it is the one place where further secrets are to be masked.
std::string redact_secrets(std::string text);

inline constexpr std::size_t kMaxEchoedChars = 200;

// Caller input repeated in an error: redacted, then cut to `max_chars` characters with "…".
std::string echo_input(std::string_view input, std::size_t max_chars = kMaxEchoedChars);

// Task output arrives line by line: masks every line of one stream from a private key's BEGIN line through its END
// line (to the stream's end when no END comes), and passes the others through redact_secrets.
class LineRedactor {
public:
    std::string redact(std::string line);

private:
    bool inside_key_block_ = false;
};

}  // namespace orbiquill::logs
