// How values that several tables share go into their columns and come back.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.h"

namespace orbiquill::db {

template <class T>
std::string to_json_column(const T& value) {
    return json::to_compact(json::encode(value));
}

// Empty when the text is not the JSON form of a T: a damaged column never fails a listing.
template <class T>
std::optional<T> from_json_column(std::string_view text) {
    auto value = json::decode_text<T>(text);
    return value ? std::optional(std::move(*value)) : std::nullopt;
}

// For a column that takes only finite numbers from zero up.
inline double non_negative_or_zero(double number) {
    return std::isfinite(number) && number > 0 ? number : 0;
}

}  // namespace orbiquill::db
