#pragma once

#include "logs/log.h"
#include "platform/desktop.h"

namespace orbiquill::lifecycle {

inline constexpr std::string_view kLogTarget = "lifecycle";

// Most window operations may fail without consequence: "<what>: <reason>" is logged as a warning.
template <class T>
bool succeeded_or_warn(const platform::Outcome<T>& outcome, std::string_view what) {
    if (!outcome) logs::warn(kLogTarget, "{}: {}", what, outcome.error());
    return outcome.has_value();
}

}  // namespace orbiquill::lifecycle
