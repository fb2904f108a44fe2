/*
 * Masks secrets in two passes: registered values first, then the shapes in kSecretShapes.
 * echo_input and LineRedactor both rely on redact_secrets, but LineRedactor first follows key
 * blocks from line to line. The compiled patterns are shared by the whole process and used under
 * one mutex.
 */
#include "logs/redact.h"

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <vector>

#include "logs/redact_patterns.h"
#include "logs/secret_registry.h"
#include "util/text.h"

namespace orbiquill::logs {
namespace {

// Enough to hold every secret that starts within the part of an echo that is kept.
constexpr std::size_t kEchoWindowBytes = 4096;
constexpr std::string_view kMask = "[REDACTED]";

struct Redactor {
    Redactor() {
        for (const auto& shape : kSecretShapes) patterns.push_back(std::make_unique<RE2>(shape.pattern, RE2::Latin1));
    }

    std::mutex mutex;  // RE2's own locking is invisible to ThreadSanitizer
    std::vector<std::unique_ptr<RE2>> patterns;
    const RE2 key_begin{kPrivateKeyBeginLine, RE2::Latin1};
    const RE2 key_end{kPrivateKeyEndLine, RE2::Latin1};
};

Redactor& redactor() {
    static auto* const instance = new Redactor;  // never destroyed: used until the process ends
    return *instance;
}

}  // namespace

std::string redact_secrets(std::string text) {
    // Registered values go first, while they are still whole: the field pattern, run on
    // access_token=abcd!efgh, would mask only abcd and leave a rest that the exact search misses.
    text = mask_registered_secrets(std::move(text));
    auto& patterns = redactor();
    const std::lock_guard lock(patterns.mutex);
    for (const auto& pattern : patterns.patterns) RE2::GlobalReplace(&text, *pattern, R"(\1[REDACTED])");
    return text;
}

std::string echo_input(std::string_view input, std::size_t max_chars) {
    const bool cut = input.size() > kEchoWindowBytes;
    // Masked before shortening, because a token cut to a few characters may no longer fit its
    // pattern.
    auto redacted = redact_secrets(std::string(input.substr(0, kEchoWindowBytes)));
    const auto kept = text::take_chars(redacted, max_chars);
    if (!cut && kept.size() == redacted.size()) return redacted;
    return std::string(kept) + "…";
}

std::string LineRedactor::redact(std::string line) {
    auto& patterns = redactor();
    {
        const std::lock_guard lock(patterns.mutex);
        if (!inside_key_block_ && RE2::PartialMatch(line, patterns.key_begin)) inside_key_block_ = true;
        if (inside_key_block_) {
            if (RE2::PartialMatch(line, patterns.key_end)) inside_key_block_ = false;
            return std::string(kMask);
        }
    }
    // The lock must be released by now: redact_secrets takes the same non-recursive mutex.
    return redact_secrets(std::move(line));
}

}  // namespace orbiquill::logs
