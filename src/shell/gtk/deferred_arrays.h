// Which arrays of a large reply the web process leaves as text until the page first reads them: a scan's answer is
// mostly package records, and the page reads those of one environment at a time. The window finds them while the page
// is still busy, and sends their places with the reply (web_process/protocol.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbiquill::shell {

// Arrays of fewer bytes are read with the rest. One that holds an array of the larger size is read with the rest too,
// but the large one is not: a scan's list of environments stays, their package records and histories are deferred.
inline constexpr std::size_t kLeastDeferred = 4 << 10;
inline constexpr std::size_t kLargeDeferred = 16 << 10;

struct DeferredArray {
    // The text from its `[` to its `]`, both included.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The way to it from the top: a JSON array of the members' names, as the text writes them, and of the elements'
    // indexes; the last is the member whose value it is.
    std::string path;
};

// The arrays of at least `least` bytes that are the value of an object's member, in the order of the text, except one
// that holds such a member array of `large` bytes or more, and one that lies in another that is found. For a scan:
// each environment's package records and its history, not the list of environments. None when the text's brackets
// and strings do not pair up: then it is read as a whole, and its parser says what is wrong.
std::vector<DeferredArray> deferred_arrays(std::string_view json, std::size_t least, std::size_t large);

// The text with each of `arrays` as null.
std::string without(std::string_view json, const std::vector<DeferredArray>& arrays);

}  // namespace orbiquill::shell
