// Whether letter case tells two paths, or two volume names, apart.
#pragma once

#include <string>
#include <string_view>

#include "util/text.h"

namespace orbiquill::platform {

enum class PathCase {
    Exact,   // "/media/usb" and "/media/USB" are two volumes
    Folded,  // "c:" and "C:" are one
};

PathCase native_path_case();

// Two paths or volume names are the same exactly when their keys are equal.
inline std::string path_case_key(std::string_view name, PathCase rule = native_path_case()) {
    return rule == PathCase::Folded ? text::to_ascii_lower(name) : std::string(name);
}

}  // namespace orbiquill::platform
