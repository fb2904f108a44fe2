/*
 * Checks how SemVer values are ordered, compared for equality and refused when the text is
 * malformed.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace orbiquill::updater {
namespace {

struct OrderCase {
    const char* lower;
    const char* higher;
};

TEST(SemVer, OrdersReleasesAndPreReleases) {
    // Numeric parts compare as numbers, so beta.2 comes before beta.11 although "11" sorts first
    // as text. A number ranks below a word, and a longer list above its own prefix.
    const OrderCase cases[] = {
        {"0.4.0-beta.1", "0.4.0"},
        {"0.4.0-alpha", "0.4.0-beta.1"},
        {"0.4.0-beta.2", "0.4.0-beta.11"},
        {"0.4.0-alpha", "0.4.0-alpha.1"},
        {"0.4.0-alpha.1", "0.4.0-alpha.beta"},
        {"0.4.0-rc.1", "0.4.0"},
        {"0.4.0", "0.4.1-alpha"},
        {"0.4.9", "0.10.0"},
        {"1.9.9", "2.0.0"},
        {"0.4.0-beta.1", "0.5.0"},
        {"0.4.0-1", "0.4.0-alpha"},
    };
    for (const auto& [lower, higher] : cases) {
        const auto a = SemVer::parse(lower), b = SemVer::parse(higher);
        // Parsing has to succeed before the values are dereferenced; both directions are then
        // compared, so < and > must agree.
        ASSERT_TRUE(a && b) << lower << " / " << higher;
        EXPECT_LT(*a, *b) << lower << " < " << higher;
        EXPECT_GT(*b, *a) << higher << " > " << lower;
    }
}

TEST(SemVer, IgnoresBuildMetadataAndALeadingV) {
    EXPECT_EQ(*SemVer::parse("0.4.0-beta.1+202609"), *SemVer::parse("v0.4.0-beta.1"));
}

TEST(SemVer, RefusesWhatIsNoVersion) {
    for (const char* text : {"", "0.4", "0.4.0.1", "01.4.0", "0.4.0-", "0.4.0-beta..1", "0.4.0-01", "a.b.c",
                             "0.4.0-beta_1", "0.4.0+", " 0.4.0"}) {
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace orbiquill::updater
