// The JSON value type (objects keep their key order) and its two written forms.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace orbiquill {

// Declared only: include json/codec.h to build or inspect values.
using Json = nlohmann::ordered_json;

namespace json {

// A value given as its compact JSON text, for an answer too large to build as a document: to_compact puts the text
// in its place unchanged. Anything else sees an opaque value.
Json prewritten(std::string text);

// These replace bytes that are not UTF-8 and leave other non-ASCII text unescaped.
std::string to_compact(const Json& value);
// The same text, built in the buffer of the value's largest prewritten text, taken from it.
std::string to_compact(Json&& value);
// Two spaces per level, no final line break.
std::string to_pretty(const Json& value);

}  // namespace json
}  // namespace orbiquill
