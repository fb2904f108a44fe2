// The strict JSON reader, through which every document from outside passes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "json/json.h"

namespace orbiquill::json {

inline constexpr std::size_t kMaxDepth = 128;

// Reads exactly one document. Refuses a byte-order mark (a format that allows one removes it first), a repeated key,
// nesting deeper than kMaxDepth and anything but white space after the document. The error names line and column.
[[nodiscard]] tl::expected<Json, std::string> parse(std::string_view text);

// "line 3 column 14": where the value at `path` (keys and indexes, outermost first) ends in a valid document.
std::string locate(std::string_view text, std::span<const std::string> path);

}  // namespace orbiquill::json
