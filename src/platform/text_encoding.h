// Conversions of text to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiquill::platform {

// The bytes converted from the locale's character set to UTF-8. Empty when that set is UTF-8 itself, or when the bytes
// are not valid in it.
std::optional<std::string> locale_bytes_to_utf8(std::string_view bytes);

// Empty when the byte count is odd or a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian);

}  // namespace orbiquill::platform
