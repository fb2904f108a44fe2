// The interface's files, which ship inside the executable, and how a request finds one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbiquill::shell {

// Sent with every file. A page can reach every command, so no script but the application's own may run in it.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "media-src 'self' blob:; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

struct PackedFile {
    std::string_view key;  // "/assets/index.js"
    std::string_view brotli;
};
using AssetTable = std::span<const PackedFile>;

// Generated from the interface's build by orbiquill-pack, into the library orbiquill_ui.
AssetTable embedded_interface();

struct Asset {
    std::string content;
    const char* content_type;
};

// Answers the path of a request, still percent-encoded. An unknown path ends at the entry document; when even that
// cannot be served, the failure is logged and the result is empty.
std::optional<Asset> resolve_asset(AssetTable table, std::string_view request_path);

}  // namespace orbiquill::shell
