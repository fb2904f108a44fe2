/*
 * Checks that folded keys ignore the case of ASCII letters only, keeping `Ä` and `ä` apart, and
 * that exact keys preserve case.
 */
#include "platform/path_case.h"

#include <gtest/gtest.h>

namespace orbiquill::platform {
namespace {

TEST(PathCase, FoldsAsciiLettersOnlyUnderTheFoldingRule) {
    EXPECT_EQ(path_case_key("c:", PathCase::Folded), path_case_key("C:", PathCase::Folded));
    EXPECT_NE(path_case_key("C:/Ä", PathCase::Folded), path_case_key("C:/ä", PathCase::Folded));
    EXPECT_NE(path_case_key("c:", PathCase::Exact), path_case_key("C:", PathCase::Exact));
    EXPECT_EQ(path_case_key("/media/USB"), "/media/USB");
}

}  // namespace
}  // namespace orbiquill::platform
