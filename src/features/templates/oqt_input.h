// Gets the text of a .oqt document from the interface or from a file, ready for parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::conda {

inline constexpr std::size_t kMaxOqtFileBytes = 512 * 1024;
// A text given as such, as large as a package may be: one that a package embeds always fits.
inline constexpr std::size_t kMaxOqtTextBytes = std::size_t{32} << 20;

// The text when it is not blank (at most kMaxOqtTextBytes), else the content of the file; normalised either way.
[[nodiscard]] Result<std::string> read_oqt_input(const std::optional<std::string>& oqt_text,
                                                 const std::optional<std::string>& file_path);

// Checks size and encoding, then normalises.
[[nodiscard]] Result<std::string> decode_oqt_file_bytes(std::string_view bytes);

// Removes a byte-order mark and turns every line end into LF.
[[nodiscard]] Result<std::string> normalize_oqt_text(std::string_view oqt_text);

}  // namespace orbiquill::conda
