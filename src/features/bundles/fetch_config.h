// Fetches a lab package from an http or https address, with the validators of an earlier fetch, and checks that it
// is one: its normalised text, digest, summary and the answer's validators. Writes and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::synchronize {

inline constexpr const char* kFetchConfigModule = "orbiquill_lib::services::synchronize::fetch_config";
inline constexpr std::size_t kMostRedirects = 4;

struct FetchLabConfigPayload {
    std::string url;
    std::optional<std::string> if_none_match;
    std::optional<std::string> if_modified_since;
};
void describe(json::RecordSchema<FetchLabConfigPayload>& schema);

struct FetchLabConfigResult {
    std::string source_url;
    bool not_modified = false;
    std::optional<std::string> oqs_text;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_sha256;
    std::uint64_t content_length = 0;
    std::optional<std::string> kind;
    std::optional<std::string> exported_at;
    std::optional<std::uint32_t> environment_count;
    std::optional<std::uint32_t> template_count;
    std::vector<std::string> warnings;
};
void describe(json::RecordSchema<FetchLabConfigResult>& schema);

// Follow (none) or refuse (the reason), given the address to follow and those requested so far, the first included.
// An https exchange never turns to http.
std::optional<std::string> limit_lab_sync_redirects(const std::string& next, const std::vector<std::string>& requested);

// Blocking; builds its own client.
[[nodiscard]] Result<FetchLabConfigResult> fetch_lab_config(const FetchLabConfigPayload& payload);

// The lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace orbiquill::synchronize
