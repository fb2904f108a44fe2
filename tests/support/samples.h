// Sample documents from tests/data.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "json/json.h"
#include "support/temp_home.h"

namespace orbiquill::test {

// The line by which a manifest is recognised as an exported one.
inline const std::string kManifestMarker = "# generated-by: Orbiquill export-format=2\n";

inline fs::path sample_path(const std::string& name) {
    return fs::path(ORBIQUILL_SOURCE_DIR) / "tests/data" / name;
}

// template.oqt with a JSON merge patch applied to its body: null removes a member.
inline std::string sample_oqt(const Json& patch = Json::object()) {
    const auto sample = file_content(sample_path("template.oqt"));
    const auto body_start = sample.find('{');
    auto body = Json::parse(sample.substr(body_start));
    body.merge_patch(patch);
    return sample.substr(0, body_start) + json::to_pretty(body) + '\n';
}

// As sample_oqt, patching the member "template".
inline std::string sample_template(const Json& patch) {
    return sample_oqt({{"template", patch}});
}

inline std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}

}  // namespace orbiquill::test
