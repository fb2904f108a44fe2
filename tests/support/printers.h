// Readable assertions on results and JSON values.
#pragma once

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "error/app_error.h"

namespace nlohmann {

inline void PrintTo(const ordered_json& value, std::ostream* out) {
    *out << orbiquill::json::to_compact(value);
}

}  // namespace nlohmann

namespace orbiquill {

inline void PrintTo(const AppError& error, std::ostream* out) {
    *out << error.fmt_debug();
}

}  // namespace orbiquill

namespace tl {

template <class T, class E>
void PrintTo(const expected<T, E>& result, std::ostream* out) {
    if (!result) {
        *out << "error " << testing::PrintToString(result.error());
    } else if constexpr (std::is_void_v<T>) {
        *out << "success";
    } else {
        *out << testing::PrintToString(*result);
    }
}

}  // namespace tl

namespace orbiquill::test {

// Matchers for any tl::expected.
MATCHER(Succeeds, "") {
    return arg.has_value();
}

MATCHER_P(SucceedsWith, value, "") {
    return arg.has_value() && testing::ExplainMatchResult(value, *arg, result_listener);
}

MATCHER_P(FailsWith, error, "") {
    return !arg.has_value() && testing::ExplainMatchResult(error, arg.error(), result_listener);
}

// Matches an AppError by its kind and a matcher of its detail.
MATCHER_P2(IsError, kind, detail, "") {
    return arg.kind() == kind && testing::ExplainMatchResult(detail, arg.detail(), result_listener);
}

// Matches a JSON value by its compact text, key order included.
MATCHER_P(IsJson, text, "") {
    return testing::ExplainMatchResult(text, json::to_compact(arg), result_listener);
}

}  // namespace orbiquill::test
