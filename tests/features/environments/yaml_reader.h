// Environment files read as another program reads them: yaml-cpp, with the types that a reader which resolves
// plain scalars gives them (yaml-cpp's own conversions: null, booleans, whole and real numbers).
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>

namespace orbiquill::test {

// Whether a reader takes the node for a string: quoted, or plain and neither null, a boolean nor a number.
inline bool reads_as_string(const YAML::Node& node) {
    if (!node.IsScalar()) return false;
    if (node.Tag() == "!") return true;
    bool flag = false;
    long long whole = 0;
    double real = 0;
    return !YAML::convert<bool>::decode(node, flag) && !YAML::convert<long long>::decode(node, whole) &&
           !YAML::convert<double>::decode(node, real);
}

// Whether the scalar was written in quotes.
inline bool is_quoted(const YAML::Node& node) {
    return node.IsScalar() && node.Tag() == "!";
}

}  // namespace orbiquill::test
