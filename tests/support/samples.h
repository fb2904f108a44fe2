// Sample documents from tests/data, and the check for the published ones of the shared test data.
#pragma once

#include <gtest/gtest.h>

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

// A folder of the shared test data (ORBIQUILL_TESTDATA_DIR). CI always has it, so a test that reads it fails without
// it, never passes unseen: ASSERT_TRUE(has_shared_testdata(folder)).
inline testing::AssertionResult has_shared_testdata(const fs::path& folder) {
    if (fs::is_directory(folder)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the shared test data is missing: " << folder
                                       << " is not a folder (ORBIQUILL_TESTDATA_DIR names where it is)";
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
