// Gets the text of a .oqt document from the interface or from a file, ready for parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::conda {

inline constexpr std::size_t kMaxOqtFileBytes = 512 * 1024;

// The text when it is not blank, else the content of the file; normalised either way.
[[nodiscard]] Result<std::string> read_oqt_input(const std::optional<std::string>& oqt_text,
                                                 const std::optional<std::string>& file_path);

// Checks size and encoding, then normalises.
[[nodiscard]] Result<std::string> decode_oqt_file_bytes(std::string_view bytes);

// Removes a byte-order mark and turns every line end into LF.
[[nodiscard]] Result<std::string> normalize_oqt_text(std::string_view oqt_text);

}  // namespace orbiquill::conda
