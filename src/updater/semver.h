// Semantic versions (2.0.0) and their order: pre-releases come before their release, identifiers compare one by one,
// numbers as numbers and below words; build metadata is ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiquill::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;

    // Null for text that is not a version; a leading "v" is accepted.
    static std::optional<SemVer> parse(std::string_view text);

    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace orbiquill::updater
