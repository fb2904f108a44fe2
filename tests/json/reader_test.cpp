#include "json/reader.h"

#include "support/printers.h"

namespace orbiquill::test {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, KeepsKeyOrderAndValues) {
    const std::string text = R"({"z":[1,-2,0.5,true,null,{"a":"地\n"}],"a":{"z":{}},"big":18446744073709551615})";
    EXPECT_THAT(json::parse(" \t\r\n" + text + " \n"), SucceedsWith(IsJson(text)));
    EXPECT_THAT(json::parse(nested(128)), Succeeds());
}

TEST(JsonReader, RefusesWhatALenientReaderLetsThrough) {
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
             {"{\"x\":[{\"a\":1,\n \"\\u0061\":2}]}", "duplicate field `a` at line 2 column 9"},
             {"\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1 column 1"},
             {nested(129), "recursion limit exceeded at line 1 column 129"},
             {"{} x", "trailing characters at line 1 column 4"},
             {"{}{}", "trailing characters at line 1 column 3"},
             {"{}\0x"s, "unexpected NUL at line 1 column 3"},
             {"", "unexpected end of input"},
             {"[1,]", "unexpected ']'"},
             {"// note\n{}", "invalid literal"},
             {"\"\xFF\"", "ill-formed UTF-8"},
             {"1e999", "number out of range"},
         }) {
        EXPECT_THAT(json::parse(text), FailsWith(HasSubstr(error))) << text;
    }
}

TEST(JsonReader, DoesNotQuoteTheInputOfASyntaxError) {
    EXPECT_THAT(json::parse(R"({"refresh_token": "hunter2)"), FailsWith(Not(HasSubstr("hunter2"))));
}

}  // namespace
}  // namespace orbiquill::test
