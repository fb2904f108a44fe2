/*
 * Sends billing requests with a minimum gap between their starts, retries those answered with HTTP
 * 429, and separately caches billing accounts. Once install_billing_client has registered
 * send_billing_request, each attempt, retries included, first claims a slot from a throttle shared
 * by the whole process. The cache has its own mutex and holds one account's value; sending neither
 * reads nor fills it.
 */
#include "google/billing_client.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "google/google_auth.h"
#include "logs/log.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::google {
namespace {

constexpr std::string_view kLogTarget = "billing_client";
// Counts the repeats and not the first try, so a request is sent at most five times.
constexpr int kMaxRetries = 4;
constexpr std::chrono::seconds kFirstWait{1};
// The cap applies before doubling, so the next wait could reach 16 s. With four retries the waits
// actually used are 1, 2, 4 and 8 s.
constexpr std::chrono::seconds kLongestDoubledWait{8};

using Instant = std::chrono::steady_clock::time_point;

// `last` is the start of the latest claimed slot, guarded by `mutex`, and stays empty until the
// first request.
struct Throttle {
    std::mutex mutex;
    std::optional<Instant> last;
};

Throttle& throttle() {
    static Throttle instance;
    return instance;
}

// Claims the next start under the lock; a caller that must wait sleeps outside it and tries again.
void wait_for_slot() {
    auto& shared = throttle();
    while (true) {
        std::chrono::milliseconds rest{0};
        {
            const std::lock_guard lock(shared.mutex);
            const auto now = current_clock().steady_now();
            // A clock that went back (only a test's clock can) counts as one that moved on.
            if (!shared.last || now < *shared.last || now - *shared.last >= kBillingRequestSpacing) {
                shared.last = now;
                return;
            }
            // Rounding up avoids waking just short of the gap: 400.2 ms left becomes a sleep of
            // 401 ms. Another thread may claim the slot meanwhile, so the loop checks again.
            rest = std::chrono::ceil<std::chrono::milliseconds>(kBillingRequestSpacing - (now - *shared.last));
        }
        current_clock().sleep_for(rest, {});
    }
}

// The time comes from the steady clock, so a change of the system's date neither expires the entry
// nor extends its life.
struct CacheEntry {
    std::string key;
    Instant stored_at;
    Json value;
};

struct Cache {
    std::mutex mutex;
    std::optional<CacheEntry> entry;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// Spelling variants of one account share a key: " Main " and "main" both give "main".
std::string cache_key(const std::string& account) {
    return text::to_ascii_lower(text::trim(account));
}

// Accepts digits with an optional leading plus and trailing "s": "30s" gives 30 and "+5" gives 5,
// while "1.5s" gives nothing.
std::optional<std::uint64_t> whole_seconds(std::string_view word) {
    while (!word.empty() && word.back() == 's') word.remove_suffix(1);
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    // Nineteen digits always fit in 64 unsigned bits, so the sum below cannot overflow.
    if (word.empty() || word.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : word) {
        if (!text::is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

// Looks for a wait only if the message mentions "retry" in any letter case, then takes the first
// word that is a whole number from 1 to 120. "Retry 500 after 20s" gives 20, because 500 is out of
// range and skipped.
std::optional<std::chrono::seconds> retry_delay_named_in(const std::string& message) {
    if (!text::contains(text::to_ascii_lower(message), "retry")) return std::nullopt;
    std::string_view rest = message;
    while (true) {
        rest = text::trim_start(rest);
        if (rest.empty()) return std::nullopt;
        std::size_t end = 0;
        // Words end at white space; trimming tells where it starts.
        while (end < rest.size() && text::trim_start(rest.substr(end)).size() == rest.size() - end) ++end;
        const auto seconds = whole_seconds(rest.substr(0, end));
        if (seconds && *seconds >= 1 && *seconds <= 120) return std::chrono::seconds(*seconds);
        // `rest` starts with a non-space character here, so `end` is at least 1 and each round
        // shortens the text.
        rest.remove_prefix(end);
    }
}

Result<GoogleApiAnswer> send_billing_request(const net::HttpClient& client, const std::string& method,
                                             const std::string& url, const std::string& access_token,
                                             const std::optional<Json>& body,
                                             const std::optional<std::string>& quota_project) {
    std::chrono::seconds waiting = kFirstWait;
    for (int retry = 1;; ++retry) {
        wait_for_slot();
        OQ_TRY_ASSIGN(auto answer,
                      send_google_request_directly(client, method, url, access_token, body, quota_project));
        // Any status other than 429 goes back to the caller, error statuses included. A failure to
        // get an answer at all has already returned above, without a retry.
        if (answer.status != 429) return answer;
        const auto* message = text_at(answer.body, "error", "message");
        if (retry > kMaxRetries) {
            return fail(AppError::gcloud(fmt::format("Cloud Billing 请求失败 (HTTP 429 Too Many Requests): {}",
                                                     message ? masked(*message) : "Too Many Requests")));
        }
        // A delay named by the server wins over the doubled one, but `waiting` grows either way.
        // If the first 429 names 30 s and the second names none, the second wait is 2 s.
        const auto delay = (message ? retry_delay_named_in(*message) : std::nullopt).value_or(waiting);
        logs::warn(kLogTarget, "Cloud Billing 429，{}s 后重试 ({}/{}) url={}", delay.count(), retry, kMaxRetries, url);
        current_clock().sleep_for(delay, {});
        waiting = 2 * std::min(waiting, kLongestDoubledWait);
    }
}

void install_billing_client() {
    install_billing_sender(send_billing_request);
}

std::optional<Json> read_billing_accounts_cache(const std::string& account) {
    const auto key = cache_key(account);
    auto& shared = cache();
    const std::lock_guard lock(shared.mutex);
    if (!shared.entry || shared.entry->key != key) return std::nullopt;
    // An entry exactly at the age limit still counts. An expired one stays in place until it is
    // overwritten or invalidated.
    if (current_clock().steady_now() - shared.entry->stored_at > kBillingAccountsCacheAge) return std::nullopt;
    return shared.entry->value;
}

void write_billing_accounts_cache(const std::string& account, Json value) {
    // The entry is built before the lock is taken, which keeps the locked part to a single move.
    // It replaces whatever was stored, even for another account.
    auto entry = CacheEntry{cache_key(account), current_clock().steady_now(), std::move(value)};
    auto& shared = cache();
    const std::lock_guard lock(shared.mutex);
    shared.entry = std::move(entry);
}

// Drops the entry whichever account it belongs to, so the next read finds nothing.
void invalidate_billing_accounts_cache() {
    auto& shared = cache();
    const std::lock_guard lock(shared.mutex);
    shared.entry.reset();
}

}  // namespace orbiquill::google
