// The JSON value type (objects keep their key order) and its two written forms.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orbiquill {

// Declared only: include json/codec.h to build or inspect values.
using Json = nlohmann::ordered_json;

namespace json {

// Both replace bytes that are not UTF-8 and leave other non-ASCII text unescaped.
std::string to_compact(const Json& value);
// Two spaces per level, no final line break.
std::string to_pretty(const Json& value);

}  // namespace json
}  // namespace orbiquill
