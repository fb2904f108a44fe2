// Which arrays of a large reply the web process reads only when the page gets them.
#include "shell/gtk/deferred_arrays.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orbiquill::shell {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A deferred array as the tests compare it: the path is a JSON array of member names and indexes,
// and the text is the array's own.
struct Found {
    std::string path;
    std::string text;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this by its name and uses it to show a readable path and text when a comparison
// fails.
void PrintTo(const Found& found, std::ostream* out) {
    *out << found.path << " = " << found.text;
}

// An array is deferred from least bytes on, unless it holds one of large bytes or more. The
// offsets begin and end count bytes of the text, with end just past the closing bracket.
std::vector<Found> found_in(std::string_view json, std::size_t least, std::size_t large) {
    std::vector<Found> found;
    for (const auto& array : deferred_arrays(json, least, large)) {
        found.push_back({array.path, std::string(json.substr(array.begin, array.end - array.begin))});
    }
    return found;
}

TEST(DeferredArraysTest, TheLargeInnermostArraysThatAreMembersAreFoundWithTheWayToThem) {
    struct Case {
        const char* what;
        std::string json;
        std::size_t least;
        std::vector<Found> found;
        // The text with null in place of each deferred array and everything else, spaces included,
        // left as it was.
        std::string rest;
    };
    const std::string packages = R"([{"name":"numpy","depends":["python >=3.9"]},{"name":"zlib"}])";
    // In the first case the depends list has 16 bytes, fewer than 20, and stays inside its
    // packages. In the third the inner arrays have 9 bytes, more than the least of 8, but an
    // element has no member name, so the array "m" around them is deferred. An array that is the
    // whole text has no name either and stays.
    const Case cases[] = {
        {"a scan's shape: only the innermost",
         R"({"installations":[{"root":"/r","environments":[{"name":"a","packages":)" + packages +
             R"(},{"name":"b","packages":[]},{"name":"c","packages":)" + packages + R"(}]}],"isExe":true})",
         20,
         {{R"(["installations",0,"environments",0,"packages"])", packages},
          {R"(["installations",0,"environments",2,"packages"])", packages}},
         R"({"installations":[{"root":"/r","environments":[{"name":"a","packages":null},{"name":"b","packages":[]},)"
         R"({"name":"c","packages":null}]}],"isExe":true})"},
        {"smaller than the least: read with the rest",
         R"({"a":[1,2,3],"b":{"c":[4,5]}})",
         8,
         {},
         R"({"a":[1,2,3],"b":{"c":[4,5]}})"},
        {"an element of an array is not a member, but its array is",
         R"({"m":[[1,2,3,4],[5,6,7,8]]})",
         8,
         {{R"(["m"])", "[[1,2,3,4],[5,6,7,8]]"}},
         R"({"m":null})"},
        {"the whole text is no member", R"([1,2,3,4,5,6,7,8,9])", 4, {}, R"([1,2,3,4,5,6,7,8,9])"},
        {"objects within objects",
         R"({"a":{"b":{"c":[1,2,3,4,5]}},"d":7})",
         8,
         {{R"(["a","b","c"])", "[1,2,3,4,5]"}},
         R"({"a":{"b":{"c":null}},"d":7})"},
        {"brackets, commas and quotes in strings are text",
         R"({"s":"[,{\"x\\","a":["],[\"","\\\\"],"k\"[":[1,2,3,4,5,6]})",
         12,
         {{R"(["a"])", R"(["],[\"","\\\\"])"}, {R"(["k\"["])", "[1,2,3,4,5,6]"}},
         R"({"s":"[,{\"x\\","a":null,"k\"[":null})"},
        {"names of members that are written with escapes keep them",
         R"({"\u6a21\u677f":[1,2,3,4,5,6,7]})",
         8,
         {{R"(["\u6a21\u677f"])", "[1,2,3,4,5,6,7]"}},
         R"({"\u6a21\u677f":null})"},
        {"values after nested members take the right names",
         R"({"a":{"x":1},"b":[1,2,3,4,5,6,7,8]})",
         8,
         {{R"(["b"])", "[1,2,3,4,5,6,7,8]"}},
         R"({"a":{"x":1},"b":null})"},
        {"spaces between the tokens",
         "{ \"a\" : [ 1 , 2 , 3 ] , \"b\" : [ { \"c\" : [ 4, 5, 6, 7 ] } ] }",
         10,
         {{R"(["a"])", "[ 1 , 2 , 3 ]"}, {R"(["b",0,"c"])", "[ 4, 5, 6, 7 ]"}},
         "{ \"a\" : null , \"b\" : [ { \"c\" : null } ] }"},
    };
    for (const auto& [what, json, least, found, rest] : cases) {
        SCOPED_TRACE(what);
        // With least also as large, an array that holds a deferred one is never deferred itself,
        // which leaves the innermost.
        EXPECT_THAT(found_in(json, least, least), ElementsAreArray(found));
        EXPECT_EQ(without(json, deferred_arrays(json, least, least)), rest);
    }
}

TEST(DeferredArraysTest, SmallerArraysAreDeferredUnlessTheyLieInOneThatIsOrHoldALargeOne) {
    struct Case {
        const char* what;
        std::string json;
        std::vector<Found> found;
        std::string rest;
    };
    // At least 10 bytes are deferred; an array that holds one of 30 or more is not.
    const std::string records = R"([{"n":"a","d":["x","y","z"]},{"n":"b"}])";
    // In the first case the records have 39 bytes, so the list envs around them stays, while the
    // history with 11 is deferred beside them. In the second the lists of 11 bytes lie in an array
    // of 37 and go with it. In the third the list has 31 bytes, just enough to keep "p" from being
    // deferred and to be deferred alone. In the fourth the lists have 9 bytes, too few by
    // themselves, but the array around them has 33.
    const Case cases[] = {
        {"a scan's shape: package records and histories, not the list of environments",
         R"({"envs":[{"name":"e","packages":)" + records + R"(,"history":[1,2,3,4,5]}]})",
         {{R"(["envs",0,"packages"])", records}, {R"(["envs",0,"history"])", "[1,2,3,4,5]"}},
         R"({"envs":[{"name":"e","packages":null,"history":null}]})"},
        {"the small lists inside deferred records are read with them",
         R"({"p":[{"d":[1,2,3,4,5]},{"d":[6,7,8,9,0]}]})",
         {{R"(["p"])", R"([{"d":[1,2,3,4,5]},{"d":[6,7,8,9,0]}])"}},
         R"({"p":null})"},
        {"a large list inside records leaves them, and is deferred by itself",
         R"({"p":[{"d":[1,2,3,4,5,6,7,8,9,10,11,12,13]},{"n":1}]})",
         {{R"(["p",0,"d"])", "[1,2,3,4,5,6,7,8,9,10,11,12,13]"}},
         R"({"p":[{"d":null},{"n":1}]})"},
        {"an array of records whose own lists are all small is deferred whole",
         R"({"e":[{"h":[1,2,3,4]},{"h":[5,6,7,8]}]})",
         {{R"(["e"])", R"([{"h":[1,2,3,4]},{"h":[5,6,7,8]}])"}},
         R"({"e":null})"},
    };
    for (const auto& [what, json, found, rest] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THAT(found_in(json, 10, 30), ElementsAreArray(found));
        // Replacing has to fit the same offsets that were found above, also with several arrays in
        // one text.
        EXPECT_EQ(without(json, deferred_arrays(json, 10, 30)), rest);
    }
}

// One mismatch anywhere discards the whole result, even for arrays that were already complete: in
// the second text the array closes properly and only the extra brace at the end is wrong. The
// fifth text ends in an escaped quote, which does not close its string.
TEST(DeferredArraysTest, ATextWhoseBracketsOrStringsDoNotPairUpDefersNothing) {
    for (const char* json :
         {R"({"a":[1,2,3,4,5,6,7,8,9])", R"({"a":[1,2,3,4,5,6,7,8,9]}})", R"({"a":[1,2,3,4,5,6,7,8,9}])",
          R"({"a":[1,2,3,4,5,6,7,8,9],"b":"open})", R"({"a":[1,2,3,4,5,6,7,8,9],"b":"\"})", "]"}) {
        SCOPED_TRACE(json);
        // With a least of 4 the array of 19 bytes would be large enough, so its size cannot be the
        // reason for an empty result.
        EXPECT_THAT(deferred_arrays(json, 4, 4), IsEmpty());
    }
}

}  // namespace
}  // namespace orbiquill::shell
