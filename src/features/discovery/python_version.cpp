/*
 * Checks versions against the supported list and cuts versions and pins down to major.minor,
 * working on the text alone.
 */
#include "features/discovery/python_version.h"

#include <algorithm>

#include "util/text.h"

namespace orbiquill::conda {
namespace {

bool is_number(std::string_view piece) {
    // The empty test matters: all_of accepts an empty piece, such as the last one of "3.".
    return !piece.empty() && std::ranges::all_of(piece, text::is_ascii_digit);
}

}  // namespace

bool is_supported_python_version(std::string_view version) {
    // An exact match, so "3.11.4" must first be cut to "3.11".
    return std::ranges::find(kSupportedPythonVersions, version) != kSupportedPythonVersions.end();
}

std::string clean_python_version(std::string_view version) {
    version = text::trim(version);
    // In "3.11.4" the second dot is at index 4, which leaves "3.11". With fewer than two dots the
    // whole text stays.
    return std::string(version.substr(0, version.find('.', version.find('.') + 1)));
}

std::string normalize_python_pin(std::string_view pin) {
    pin = text::trim(pin);
    while (const auto rest = text::strip_prefix(pin, "python=")) pin = *rest;
    // Dropping the prefix can expose blanks, as in "python= 3.11".
    pin = text::trim(pin);

    const auto pieces = text::split(pin, '.');
    const bool numbered = pieces.size() >= 2 && is_number(pieces[0]) && is_number(pieces[1]);
    return numbered ? clean_python_version(pin) : std::string(pin);
}

}  // namespace orbiquill::conda
