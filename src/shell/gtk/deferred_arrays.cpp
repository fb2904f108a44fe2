/*
 * Finds large arrays in JSON text in one pass, without parsing the values, and can cut them out. A
 * stack holds the brackets open at each point with the member name or element index reached, from
 * which an array's path is written when it closes. Sizes are known only at the closing bracket, so
 * inner arrays are judged before those around them.
 */
#include "shell/gtk/deferred_arrays.h"

#include <cstring>

namespace orbiquill::shell {
namespace {

struct Open {
    bool object = false;
    std::size_t begin = 0;
    // An object's member being read, as written; an array's element being read.
    std::string_view name;
    std::size_t index = 0;
    // Set by `{` and by each comma in an object, and cleared by the name, so that a string value
    // is not taken for a name.
    bool expects_name = false;
    // Whether a member array of the larger size lies inside, at whatever depth.
    bool holds_large = false;
};

// Where the string that starts at `quote` ends (its closing quote), or npos.
std::size_t string_end(std::string_view json, std::size_t quote) {
    // A quote after an odd number of backslashes is escaped: `\"` goes on, `\\"` ends the string.
    // The count stops at the opening quote at the latest.
    for (std::size_t from = quote + 1;;) {
        const auto* found = static_cast<const char*>(std::memchr(json.data() + from, '"', json.size() - from));
        if (!found) return std::string_view::npos;
        const auto at = static_cast<std::size_t>(found - json.data());
        std::size_t backslashes = 0;
        while (json[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
        from = at + 1;
    }
}

// Names keep their quotes and escapes, so the result is JSON as it stands, such as
// ["envs",2,"packages"].
std::string path_to(const std::vector<Open>& ancestors) {
    std::string path = "[";
    for (const auto& open : ancestors) {
        if (path.size() > 1) path += ',';
        if (open.object) {
            path += open.name;
        } else {
            path += std::to_string(open.index);
        }
    }
    return path + "]";
}

}  // namespace

std::vector<DeferredArray> deferred_arrays(std::string_view json, std::size_t least, std::size_t large) {
    std::vector<DeferredArray> found;
    std::vector<Open> open;
    for (std::size_t at = 0; at < json.size(); ++at) {
        switch (json[at]) {
            case '"': {
                const auto end = string_end(json, at);
                if (end == std::string_view::npos) return {};
                if (!open.empty() && open.back().expects_name) {
                    open.back().name = json.substr(at, end + 1 - at);
                    open.back().expects_name = false;
                }
                at = end;
                break;
            }
            case '{':
            case '[': open.push_back({.object = json[at] == '{', .begin = at, .expects_name = json[at] == '{'}); break;
            case ',':
                if (open.empty()) return {};
                if (open.back().object) {
                    open.back().expects_name = true;
                } else {
                    ++open.back().index;
                }
                break;
            case '}':
            case ']': {
                if (open.empty() || open.back().object != (json[at] == '}')) return {};
                const auto closed = open.back();
                open.pop_back();
                // The outermost value is no object's member, so it is not deferred, whatever its
                // size.
                if (open.empty()) break;
                auto& parent = open.back();
                const auto size = at + 1 - closed.begin;
                const bool member_array = !closed.object && parent.object;
                // With limits of 4096 and 16384, a 20000-byte array in an object is taken and
                // marks that object. The mark climbs to the list around it, which is then passed
                // over even at 100000 bytes.
                if (member_array && !closed.holds_large && size >= least) {
                    // Those found inside it are read with it.
                    while (!found.empty() && found.back().begin > closed.begin) found.pop_back();
                    // The top of the stack is now the object around the array, and its current
                    // name is the array's, so the path ends with it.
                    found.push_back({closed.begin, at + 1, path_to(open)});
                }
                if (closed.holds_large || (member_array && size >= large)) parent.holds_large = true;
                break;
            }
            default: break;
        }
    }
    if (!open.empty()) return {};
    return found;
}

// The arrays must be in text order and must not overlap, as the search returns them. With 5 to 10
// cut out, {"a":[1,2],"b":3} becomes {"a":null,"b":3}.
std::string without(std::string_view json, const std::vector<DeferredArray>& arrays) {
    std::string rest;
    std::size_t from = 0;
    for (const auto& array : arrays) {
        rest.append(json.substr(from, array.begin - from)).append("null");
        from = array.end;
    }
    return rest.append(json.substr(from));
}

}  // namespace orbiquill::shell
