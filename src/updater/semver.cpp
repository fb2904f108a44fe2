/*
 * Parses version text strictly and puts the results in order. SemVer::parse peels the text from
 * the back: build metadata is checked and dropped, pre-release identifiers are checked and kept as
 * text, and what remains must be three numbers. The comparison relies on those checks, above all
 * on numbers without leading zeros, so a SemVer filled in by other means must keep the same rules.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace orbiquill::updater {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part without a leading zero.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails on a value beyond 64 bits, so 18446744073709551616 makes the version
    // invalid instead of wrapping to 0.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Empty parts are kept: "1..2" gives three parts, and the callers' checks then refuse the empty
// one.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::strong_ordering compare_identifier(const std::string& left, const std::string& right) {
    const bool left_number = is_digits(left);
    const bool right_number = is_digits(right);
    if (left_number && right_number) {
        // Without leading zeros the longer number is the larger ("9" is below "10"), and numbers
        // of equal length compare correctly as text.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_number != right_number) return left_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // The '+' is handled before the '-' because metadata may contain dashes: "1.0.0+a-b" has no
    // pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (const auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer version;
    // Only the first dash separates: "1.0.0-rc-1.2" gives the identifiers "rc-1" and "2".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(text.substr(dash + 1), '.')) {
            // "01" is refused as a number with a leading zero, while "0a" passes as a word.
            if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (const auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0)
        return order;
    // Compares two bools, with true the greater: 1.0.0 against 1.0.0-rc.1 is true against false,
    // so greater. Two releases come out equal.
    if (pre_release.empty() || other.pre_release.empty()) {
        // A release is above its pre-releases.
        return pre_release.empty() <=> other.pre_release.empty();
    }
    for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
        if (const auto order = compare_identifier(pre_release[i], other.pre_release[i]); order != 0) return order;
    }
    // All shared identifiers are equal here, so the longer list wins: "rc" is below "rc.1".
    return pre_release.size() <=> other.pre_release.size();
}

}  // namespace orbiquill::updater
