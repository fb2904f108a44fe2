// The update manifest:
//     {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
// where `signature` is the Base64 of a minisign signature file over the package at `url`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "error/app_error.h"

#include "json/fwd.h"
#include "json/json.h"

namespace orbiquill::updater {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct PlatformRelease {
    std::string url;
    std::string signature;
};

struct Manifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformRelease> platforms;
};

void describe(json::RecordSchema<PlatformRelease>& schema);
void describe(json::RecordSchema<Manifest>& schema);

struct ParsedManifest {
    Manifest manifest;
    Json raw;
};

[[nodiscard]] Result<ParsedManifest> parse_manifest(std::string_view text);

}  // namespace orbiquill::updater
