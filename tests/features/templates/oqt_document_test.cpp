/*
 * Checks the template file format itself: a comment marker followed by a JSON body. write_oqt_text
 * and parse_oqt_document are tested against a golden file and against each other, then the reader
 * is given altered markers, malformed bodies and values outside the rules. The reader returns
 * accepted values as they were written; cleaning them is left to later steps, of which
 * clean_template_language_map is tested at the end.
 */
#include "features/templates/oqt_document.h"

#include "support/fake_clock.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;

// Must match the sample file field by field, since tests compare parsed samples with it. The
// description holds quotes, a CRLF, a backslash and letters outside ASCII, so that escaping is
// exercised.
OqtDocument terra() {
    return {.exported_at = "1738310709",
            .body = {.id = "custom-terra-1",
                     .name = "Terra",
                     .description = "Relevés \"3D\"\r\n\\ 地形",
                     .names = config::LanguageTexts{{"zh-CN", "地形"}, {"en-US", "Terra Stack"}},
                     .descriptions = config::LanguageTexts{{"fr-FR", "Relevés"}},
                     .python_version = "3.11",
                     .is_custom = true,
                     .package_names = {"gdal", "h3"}}};
}

// Everything before the first brace is cut off and replaced, so the given header is the only
// marker ahead of the body. An empty header leaves the bare JSON.
std::string with_header(const std::string& header) {
    const auto sample = sample_oqt();
    return header + sample.substr(sample.find('{'));
}

TEST(OqtDocument, IsWrittenAsTheGoldenFileAndReadBack) {
    // Has to be in place before the timestamp is formatted, or the text would differ from the
    // golden file on every run.
    const FakeClock clock;
    auto document = terra();
    document.exported_at = format_template_export_timestamp();

    const auto written = write_oqt_text(document);
    // Compares every byte, so key order, indentation and escapes are fixed as well as the values.
    EXPECT_EQ(written, file_content(sample_path("template.oqt")));
    // The position is the byte length of the marker lines ahead of the JSON.
    EXPECT_EQ(written.find('{'), 185);
    EXPECT_THAT(parse_oqt_document(written), SucceedsWith(document));
}

TEST(OqtDocument, IsReadExactlyAsWritten) {
    auto document = terra();
    document.exported_at = "";
    // Values that a cleaning reader would change: outer spaces, a patch number, upper case and
    // near-duplicate packages. The description is exactly 500 characters, 2 controls and 498
    // letters. The absent names and the empty descriptions must also stay distinct.
    document.body = {.id = " a b ",
                     .name = repeated("地", 64),
                     .description = "\x1B\x7F" + repeated("é", 498),
                     .descriptions = config::LanguageTexts{},
                     .python_version = " 3.11.4",
                     .package_names = {"GDAL", "GDAL "}};

    const auto written = write_oqt_text(document);
    // Escape is written as a JSON escape while 0x7F goes out raw, and an absent names map leaves
    // out its key altogether.
    EXPECT_THAT(written, AllOf(HasSubstr("\"\\u001b\x7Fé"), Not(HasSubstr("\"names\""))));
    EXPECT_THAT(parse_oqt_document(written), SucceedsWith(document));
}

TEST(OqtDocument, AcceptsLooseMarkers) {
    // The marker is matched in any letter case, "+01" reads as 1, and a marker without a format
    // number is accepted. A marker of another origin does not end the search; a later line may
    // still match.
    for (const auto header :
         {"#GENERATED-BY:ORBIQUILL TEMPLATE-FORMAT= +01\r\n", "\n  # generated-by: Orbiquill\n\n#\n",
          "# generated-by: other\n# generated-by: Orbiquill template-format=1\n"}) {
        EXPECT_THAT(parse_oqt_document(with_header(header)), SucceedsWith(terra())) << header;
    }
}

TEST(OqtDocument, NeedsItsMarkerAheadOfTheBody) {
    const std::string marker = "# generated-by: Orbiquill template-format=";
    // A marker after the body does not count, nor does one behind other text or a byte order mark.
    // The format must be a whole number that fits: 4294967297 is 2^32 + 1 and would pass as 1 if
    // it wrapped to 32 bits.
    for (const auto& text : {std::string(), with_header("") + marker + "1", "\uFEFF" + sample_oqt(),
                             "text\n" + sample_oqt(), with_header(marker + "\n"), with_header(marker + "1.0\n"),
                             with_header(marker + "-1\n"), with_header(marker + "4294967297\n")}) {
        EXPECT_THAT(parse_oqt_document(text),
                    FailsWith(AppError::other(
                        "仅支持由 Orbiquill 导出的模版文件（缺少 generated-by: Orbiquill template-format 标识）")))
            << text;
    }
    // A readable number of an unsupported format gets a message of its own that names the number.
    EXPECT_THAT(parse_oqt_document(with_header(marker + "2\n")),
                FailsWith(AppError::other("不支持的 .oqt 格式版本 2（当前支持 1）")));
}

TEST(OqtDocument, NamesTheFaultAndItsPlaceInTheBody) {
    const std::string marker = "# generated-by: Orbiquill\n";
    for (const auto& [text, fault] : std::map<std::string, std::string>{
             {marker, "end of input"},
             {marker + "{\"kind\": \"a\",\n\"kind\": \"a\"}", "duplicate field `kind` at line 2"},
             {sample_oqt() + "# remark", "trailing characters"},
             {sample_oqt({{"template", nullptr}}), "missing field `template`"},
             {sample_template({{"isCustom", nullptr}}), "missing field `isCustom`"},
             {sample_oqt({{"exportFormat", "1"}}), "invalid type"},
         }) {
        // Only the prefix and the telling part are compared, which leaves the rest of the parser's
        // wording free.
        EXPECT_THAT(
            parse_oqt_document(text),
            FailsWith(IsError(AppError::Kind::Other, AllOf(StartsWith(".oqt JSON 解析失败: "), HasSubstr(fault)))))
            << text;
    }
}

TEST(OqtDocument, RefusesValuesOutsideItsRules) {
    // Blank id and empty name together report the id, so that is checked first. Unlike the marker,
    // generatedBy must match in letter case. U+3000 counts as blank. Length is measured before
    // trimming: 64 letters and a space are 65 and too long. The version and package messages,
    // however, quote the trimmed value.
    for (const auto& [text, message] : std::map<std::string, std::string>{
             {sample_oqt({{"generatedBy", "orbiquill"}}), "无效的 generatedBy（期望 Orbiquill）"},
             {sample_oqt({{"exportFormat", 2}}), "不支持的 exportFormat 2（当前支持 1）"},
             {sample_oqt({{"kind", "lab"}}), "无效的 kind（期望 conda-template）"},
             {sample_template({{"id", " "}, {"name", ""}}), ".oqt 缺少 template.id"},
             {sample_template({{"name", "\u3000"}}), ".oqt 缺少 template.name"},
             {sample_template({{"description", ""}}), ".oqt 缺少 template.description"},
             {sample_template({{"name", repeated("a", 64) + " "}}), "模版标题或简介超出长度限制"},
             {sample_template({{"description", repeated("a", 501)}}), "模版标题或简介超出长度限制"},
             {sample_template({{"names", {{" ", "a"}}}}), ".oqt names 含有空键或空值"},
             {sample_template({{"names", {{"de", repeated("a", 65)}}}}), "names[de] 过长"},
             {sample_template({{"descriptions", {{"de", " "}}}}), ".oqt descriptions 含有空键或空值"},
             {sample_template({{"descriptions", {{"de", repeated("a", 501)}}}}), "descriptions[de] 过长"},
             {sample_template({{"pythonVersion", " 3.9.1 "}}), "Python 版本仅支持 3.10 / 3.11 / 3.12（收到 3.9.1）"},
             {sample_template({{"pythonVersion", "3"}}), "Python 版本仅支持 3.10 / 3.11 / 3.12（收到 3）"},
             {sample_template({{"packageNames", Json::array()}}), ".oqt 的 packageNames 不能为空"},
             {sample_template({{"packageNames", {"gdal", " "}}}), ".oqt 含有空包名"},
             {sample_template({{"packageNames", {" gdal==3 "}}}), "包名不合法（禁止路径或版本钉死）: gdal==3"},
             {sample_template({{"packageNames", {"a\\b"}}}), "包名不合法（禁止路径或版本钉死）: a\\b"},
         }) {
        EXPECT_THAT(parse_oqt_document(text), FailsWith(AppError::other(message)));
    }
}

TEST(OqtDocument, LanguageMapsKeepUsableEntriesOrFallBack) {
    // One usable entry among three that are dropped: a value with the control character U+0086, a
    // blank value and a blank key. A tab inside a value is allowed and kept.
    const config::LanguageTexts mixed{{" en-US ", " a\tb "}, {"es-ES", "a\u0086b"}, {"fr-FR", " "}, {" ", "c"}};
    EXPECT_EQ(clean_template_language_map(mixed, "T"), (config::LanguageTexts{{"en-US", "a\tb"}}));

    // The fallback text fills these three languages only when the map is absent or nothing in it
    // is usable; a partly usable map is not filled up.
    const config::LanguageTexts fallback{{"zh-CN", "T"}, {"en-US", "T"}, {"zh-HK", "T"}};
    EXPECT_EQ(clean_template_language_map(std::nullopt, "T"), fallback);
    EXPECT_EQ(clean_template_language_map(config::LanguageTexts{{"fr-FR", " "}}, "T"), fallback);
}

}  // namespace
}  // namespace orbiquill::conda
