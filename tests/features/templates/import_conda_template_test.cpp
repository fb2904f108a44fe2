/*
 * Checks how template text is taken in and turned into a preview. The OqtInput cases cover
 * read_oqt_input, which picks between given text and a file path, enforces size and encoding, and
 * normalises the text. The OqtPreview cases feed patched samples through parse_conda_template_oqt
 * and check the cleaned fields, the warnings and the refusals. Errors are compared by their exact
 * message, so wording and the order of the checks are both part of what is fixed here.
 */
#include "features/templates/import_conda_template.h"

#include "features/templates/oqt_input.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;

// Applies the patch to the sample template; a null in it removes the field. Any text already in
// the payload is overwritten, so callers pass only overrides and language.
Result<ParseOqtResult> preview(const Json& template_patch, ParseOqtPayload payload = {}) {
    payload.oqt_text = sample_template(template_patch);
    return parse_conda_template_oqt(payload);
}

TEST(OqtInput, PrefersTextAndNormalisesMarkAndLineEnds) {
    const TempDir folder;
    const auto file = (folder.path() / "A.OQT").string();
    // Covers the byte order mark, a CRLF pair and lone CRs. Each lone CR becomes a line end of its
    // own, so "b\r\rc" turns into "b\n\nc". The space after the mark is kept, as only the mark is
    // removed.
    put_file(file, "\uFEFF a\r\nb\r\rc\r\n");
    // Blank text counts as not given, so the path is used, after trimming.
    EXPECT_THAT(read_oqt_input(" \n", " " + file), SucceedsWith(" a\nb\n\nc\n"));
    // Text that is not blank wins even though the file exists, and its trailing space survives.
    EXPECT_THAT(read_oqt_input("\uFEFF text\r\n ", file), SucceedsWith(" text\n "));

    // Exactly the file limit, which is still accepted.
    put_file(file, std::string(524288, 'a'));
    EXPECT_THAT(read_oqt_input({}, file), SucceedsWith(SizeIs(524288)));
}

TEST(OqtInput, RefusesWhatIsNoTemplateText) {
    const TempDir folder;
    const auto file = [&folder](const char* name, const std::string& content) {
        put_file(folder.path() / name, content);
        return (folder.path() / name).string();
    };
    // A leading dot starts a file name, not an extension, so ".oqt" alone is refused as a
    // different type. It is made ahead of the table because both the key and the message need its
    // path.
    const auto nameless = file(".oqt", "a");

    // The rows also fix which check comes first. The missing "a.txt" is reported as missing, not
    // as a wrong type. The "utf16.oqt" bytes are no valid UTF-8 either, yet the null byte is what
    // gets named; its explicit length of 4 keeps that null in the string.
    for (const auto& [path, error] : std::map<std::string, AppError>{
             {" ", AppError::other("请提供 oqtText 或 filePath")},
             {"templates/a.oqt", AppError::other("filePath 必须是绝对路径")},
             {"/missing/a.txt", AppError::io(".oqt 文件不存在: /missing/a.txt")},
             {nameless, AppError::other("仅支持 .oqt 模版文件（收到 " + nameless + "）")},
             {file("empty.oqt", ""), AppError::other(".oqt 文件为空")},
             {file("huge.oqt", std::string(524289, 'a')), AppError::other(".oqt 文件过大（524289 字节，上限 524288）")},
             {file("utf16.oqt", {"\xFF\xFE#\0", 4}), AppError::other(".oqt 含有非法空字节，不是有效文本")},
             {file("latin1.oqt", "caf\xE9"), AppError::other(".oqt 必须为 UTF-8 编码（跨平台统一）")},
             {file("blank.oqt", "\uFEFF \n"), AppError::other(".oqt 内容为空")},
         }) {
        EXPECT_THAT(read_oqt_input({}, path), FailsWith(error)) << path;
    }
    // The length is given because a plain literal would end at the null. Text has its own wording,
    // distinct from that for file bytes.
    EXPECT_THAT(read_oqt_input(std::string("a\0", 2), {}), FailsWith(AppError::other(".oqt 含有非法空字符")));
    // The decoder enforces the limit by itself too, so content that reaches it by another way than
    // a path is held to the same size.
    EXPECT_THAT(decode_oqt_file_bytes(std::string(524289, 'a')),
                FailsWith(AppError::other(".oqt 内容过大（524289 字节，上限 524288）")));
}

// A text is held to the package limit, exactly that accepted; a file that is no regular file is refused as what it is.
TEST(OqtInput, HoldsTextToThePackageLimitAndReadsOnlyRegularFiles) {
    // Trailing spaces pad a valid template to the exact limit. Given text may be 33554432 bytes,
    // 64 times the 524288 allowed for a file.
    const auto text = sample_template(Json::object());
    EXPECT_THAT(read_oqt_input(text + std::string(kMaxOqtTextBytes - text.size(), ' '), {}),
                SucceedsWith(SizeIs(kMaxOqtTextBytes)));
    for (const std::size_t size : {kMaxOqtTextBytes + 1, std::size_t{64'000'000}}) {
        EXPECT_THAT(read_oqt_input(text + std::string(size - text.size(), ' '), {}),
                    FailsWith(AppError::other(".oqt 内容过大（" + std::to_string(size) + " 字节，上限 33554432）")));
    }

    const TempDir folder;
    for (const auto& odd : odd_files()) {
        // The name ends in ".oqt", so a refusal can only come from what kind of file lies there,
        // not from its extension.
        const auto path = folder.path() / (odd.stem() + ".oqt");
        odd.plant(path);
        EXPECT_THAT(
            read_oqt_input({}, path.string()),
            FailsWith(AppError::other(".oqt 路径不是普通文件（" + refusal_name(odd, path) + "）: " + path.string())))
            << odd;
    }
}

TEST(OqtPreview, CleansFieldsAndWarnsInOrder) {
    // The null removes the sample's names, so the name has to come from the plain field. The
    // package list mixes letter case, spaces and repeats.
    const auto result = preview({{"id", " demo "},
                                 {"name", " demo "},
                                 {"names", nullptr},
                                 {"descriptions", {{" zh-CN ", " 简介 "}}},
                                 {"pythonVersion", " 3.12.9 "},
                                 {"packageNames", {"GDAL", " gdal", "MyPkg", "mypkg", "h3"}}})
                            .value();

    EXPECT_EQ(result.source_template_id, "demo");
    EXPECT_EQ(result.original_name, "demo");
    // Without a names map, the trimmed name is entered under zh-CN, the language used when the
    // request gives none.
    EXPECT_EQ(result.names, (config::LanguageTexts{{"zh-CN", "demo"}}));
    // The patch merges into the sample's map, so its fr-FR entry stays beside the trimmed zh-CN
    // one.
    EXPECT_EQ(result.descriptions, (config::LanguageTexts{{"fr-FR", "Relevés"}, {"zh-CN", "简介"}}));
    // The patch number is dropped: " 3.12.9 " becomes "3.12".
    EXPECT_EQ(result.python_version, "3.12");
    // Names are trimmed and lowercased before comparison, and the first of equal names keeps its
    // place: five entries become three.
    EXPECT_THAT(result.package_names, ElementsAre("gdal", "mypkg", "h3"));
    EXPECT_EQ(result.package_count, 3);
    EXPECT_EQ(result.total_size_mb, 121.5);
    // Package warnings follow the order of the list, and the one about the name comes last. A
    // package outside the catalogue is kept and only warned about.
    EXPECT_THAT(result.warnings,
                ElementsAre("重复包已去重: gdal", "未在精选目录中: mypkg（将按 conda-forge 包名保留）",
                            "重复包已去重: mypkg", "导入名称与源 id「demo」相同，建议用 nameOverride 改为可读名称"));
}

TEST(OqtPreview, PicksTextsByLanguage) {
    // The sample has names in en-US and zh-CN, and a description in fr-FR only.
    for (const auto& [language, name, description] : std::vector<std::array<std::string, 3>>{
             {"en", "Terra Stack", "Plain"}, {"de", "地形", "Plain"}, {"fr", "地形", "Relevés"}}) {
        // A blank override counts as none, so the language lookup still decides.
        const auto result = preview({{"description", "Plain"}}, {.name_override = " ", .language = language}).value();
        const auto code = config::UiLanguage::from_code(language).code();
        EXPECT_EQ(result.name, name) << language;
        EXPECT_EQ(result.description, description) << language;
        // The text that was chosen, even by fallback, is also entered in the map under the
        // requested language.
        EXPECT_THAT(result.names, Contains(Pair(code, name)));
        EXPECT_THAT(result.descriptions, Contains(Pair(code, description)));
    }
}

TEST(OqtPreview, OverridesReplaceTheRequestLanguagesTextsOnly) {
    const auto result =
        preview({{"id", "Mine"}}, {.name_override = " Mine ", .description_override = " Ours "}).value();
    EXPECT_EQ(result.name, "Mine");
    EXPECT_EQ(result.description, "Ours");
    EXPECT_EQ(result.names.at("zh-CN"), "Mine");
    EXPECT_EQ(result.descriptions.at("zh-CN"), "Ours");
    EXPECT_EQ(result.names.at("en-US"), "Terra Stack");
    // The name equals the id here as well, but no warning follows, because it was given as an
    // override.
    EXPECT_THAT(result.warnings, IsEmpty());
}

TEST(OqtPreview, AcceptsValuesAtTheLimits) {
    // Lengths are counted in characters: 64 of these are 192 bytes in UTF-8 and still fit. All 128
    // packages are the same name, so the count limit is met by the raw list.
    EXPECT_THAT(preview({{"id", repeated("a", 80)}, {"packageNames", std::vector(128, repeated("a", 64))}},
                        {.name_override = repeated("地", 64), .description_override = repeated("地", 500)}),
                Succeeds());
}

TEST(OqtPreview, RefusesUnsafeOrOverlongValues) {
    // Each helper varies one input and leaves the rest valid, so the message can only come from
    // that input. The export time lies outside the template body and needs the document-level
    // sample.
    const auto package = [](const std::string& name) { return preview({{"packageNames", Json::array({name})}}); };
    const auto with = [](const ParseOqtPayload& payload) { return preview(Json::object(), payload); };
    const auto exported_at = [](const std::string& time) {
        return parse_conda_template_oqt({.oqt_text = sample_oqt({{"exportedAt", time}})});
    };

    // Several rows depend on the order of the checks. 129 copies of "gdal" are too many although
    // they would reduce to one, so counting precedes the removal of repeats. "a..b" is refused as
    // an id for its path fragment, "a.b" only for its character. Messages quote trimmed values: "
    // -gdal" appears as "-gdal" and the key " de" as "de".
    for (const auto& [result, message] : std::vector<std::pair<Result<ParseOqtResult>, std::string>>{
             {preview({{"id", repeated("a", 81)}}), "template.id 过长"},
             {preview({{"id", "a/b"}}), "template.id 含有非法字符或路径片段"},
             {preview({{"id", "a..b"}}), "template.id 含有非法字符或路径片段"},
             {preview({{"id", "a.b"}}), "template.id 仅允许 ASCII 字母数字、连字符与下划线"},
             {preview({{"names", {{"en-US", "a\a"}}}}), ".oqt names[en-US] 含有控制字符"},
             {preview({{"descriptions", {{" de", "a\x7F"}}}}), ".oqt descriptions[de] 含有控制字符"},
             {exported_at(" "), ".oqt 缺少 exportedAt"},
             {exported_at(repeated("1", 65)), ".oqt 的 exportedAt 非法"},
             {preview({{"packageNames", std::vector<std::string>(129, "gdal")}}), "包数量过多（129，上限 128）"},
             {package("a\x1B"), "包名含有控制字符: a\x1B"},
             {package("conda-forge::gdal"), "包名不合法（禁止路径 / 版本钉 / 通道前缀）: conda-forge::gdal"},
             {package(" -gdal"), "包名不合法: -gdal"},
             {package(repeated("a", 65)), "包名过长: " + repeated("a", 65)},
             {package("a..b"), "包名非法（仅允许字母数字与 ._-）: a..b"},
             {with({.name_override = repeated("a", 65)}), "模版名称无效（1–64 个字符）"},
             {with({.name_override = "a\a"}), "模版名称含有控制字符"},
             {with({.description_override = repeated("a", 501)}), "简介无效（1–500 个字符）"},
             {preview({{"description", "a\x1B"}}), "模版简介含有控制字符"},
         }) {
        EXPECT_THAT(result, FailsWith(AppError::other(message)));
    }
}

}  // namespace
}  // namespace orbiquill::conda
