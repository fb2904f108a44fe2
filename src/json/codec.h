// Typed JSON. A record or an enumeration states its JSON form once, in a `describe` function beside the type:
//
//     void describe(json::RecordSchema<Volume>& schema) {
//         schema.named("Volume", "orbiquill_lib::disks", "A mounted volume.");
//         schema.field("name", &Volume::name, "Its mount path.");     // required
//         schema.field("label", &Volume::label);                      // a std::optional: absent or null is empty
//         schema.field("isInternal", &Volume::internal).defaulted();  // absent keeps the member's initial value
//     }
//
// Writing (in field order), reading (all or nothing; unknown keys are skipped) and the interface's type follow from it.
#pragma once

#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "json/fwd.h"
#include "json/json.h"
#include "json/reader.h"
#include "json/type_registry.h"

namespace orbiquill::json {

struct DecodeError {
    static DecodeError invalid_type(const Json& found, std::string_view expected);
    static DecodeError invalid_value(const Json& found, std::string_view expected);

    // The same failure, seen from the array or object that holds the value under `key`.
    DecodeError inside(std::string key) &&;

    std::string message;
    std::vector<std::string> path;  // to the offending value, outermost first
    bool names_field = false;
};

using DecodeStatus = tl::expected<void, DecodeError>;

// Specialisations offer `write`, `read` and `type` (the TypeScript type, registering named types on the way).
template <class T>
struct Codec;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
Json encode(const T& value) {
    return Codec<T>::write(value);
}

template <class T>
[[nodiscard]] tl::expected<T, std::string> decode(const Json& value) {
    T result{};
    if (auto status = Codec<T>::read(value, result); !status) return tl::unexpected(std::move(status.error().message));
    return result;
}

// Strict reading and decoding in one; every error names its line and column.
template <class T>
[[nodiscard]] tl::expected<T, std::string> decode_text(std::string_view text) {
    const auto document = parse(text);
    if (!document) return tl::unexpected(document.error());
    T result{};
    if (const auto status = Codec<T>::read(*document, result); !status) {
        return tl::unexpected(status.error().message + " at " + locate(text, status.error().path));
    }
    return result;
}

}  // namespace orbiquill::json

#include "json/codec_builtin.h"
#include "json/codec_named.h"
