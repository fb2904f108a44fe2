// JSON texts for a web engine, which holds a string of nothing beyond Latin-1 in one byte a character and any other
// in two: with every other character written as an escape, a large reply is half the size in the page and on its way
// there, and quicker to parse.
#pragma once

#include <string>

namespace orbiquill::shell {

// The same JSON value with each character beyond ASCII written as \uXXXX (a surrogate pair beyond U+FFFF). `json`
// must be valid UTF-8, as json::to_compact writes it; a text that is ASCII already comes back unchanged.
std::string escape_beyond_ascii(std::string json);

}  // namespace orbiquill::shell
