/*
 * Tests the writer and the reader of exported environment files, partly against each other.
 * Manifests are rendered, compared with a golden file or with fragments, and read back; the reader
 * also gets hand-written text, including foreign and damaged files. It returns entries as plain
 * text in file order, so the writer's spelling, such as torch for pytorch, shows in the results.
 * yaml-cpp loads rendered text too, to check that another YAML reader sees the same strings.
 */
#include "features/environments/env_manifest.h"

#include "features/environments/env_manifest_reader.h"
#include "features/environments/yaml_reader.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;
using Texts = std::vector<std::string>;

// Must stay in step with the sample environment.yml, which the rendered text has to equal. It
// mixes pinned and unpinned entries and leaves pip out of the conda list, so that the writer has
// to add it.
const EnvManifest kLab{
    .name = "lab",
    .channels = {"conda-forge", "defaults"},
    .conda_dependencies = {{"python", "3.11"}, {"gdal", ""}, {"numpy", "1.26.4"}},
    .pip_dependencies = {{"forge3d", "0.3"}, {"pytorch", ""}},
    .source_platform = "win-64",
    .requested_only = true,
};

ParsedEnvManifest parse(const std::string& body) {
    return parse_env_manifest(kManifestMarker + body).value();
}

// The entries in file order, those of pip marked with "pip>".
Texts entries(const ParsedEnvManifest& manifest) {
    Texts texts;
    for (const auto& [kind, text] : manifest.dependencies) {
        texts.push_back(kind == ManifestDependency::Kind::Pip ? "pip>" + text : text);
    }
    return texts;
}

TEST(EnvManifest, IsWrittenAsTheGoldenFileAndReadBack) {
    const auto yaml = render_env_yaml(kLab, true);
    EXPECT_EQ(yaml, file_content(sample_path("environment.yml")));

    const auto read = parse_env_manifest(yaml).value();
    EXPECT_EQ(read.name, kLab.name);
    EXPECT_EQ(read.channels, kLab.channels);
    EXPECT_EQ(entries(read), (Texts{"python=3.11", "gdal", "numpy=1.26.4", "pip", "pip>forge3d==0.3", "pip>torch"}));
    EXPECT_EQ(read.source_platform_hint, "win-64");
    EXPECT_TRUE(read.pip_section_seen);
    EXPECT_FALSE(read.prefix_seen);
}

TEST(EnvManifest, WritesThePipPartOnlyWhenAskedAndPipOnlyOnce) {
    auto manifest = kLab;
    // Without the pip part, the pip entry that would serve it is left out too, so numpy is last.
    EXPECT_THAT(render_env_yaml(manifest, false), EndsWith("  - numpy=1.26.4\n"));

    manifest.conda_dependencies = {{"pip", "24"}};
    // A pip already in the list is kept with its version, and no second one is added.
    EXPECT_THAT(render_env_yaml(manifest, true), HasSubstr("dependencies:\n  - pip=24\n  - pip:\n"));

    manifest.pip_dependencies.clear();
    manifest.requested_only = false;
    EXPECT_THAT(render_env_yaml(manifest, true),
                AllOf(HasSubstr("# selection: all_soft_pins\n"), EndsWith("dependencies:\n  - pip=24\n")));
}

TEST(EnvManifest, QuotesWhatAYamlReaderWouldNotTakeForAStringAndReadsBothForms) {
    // The quoted ones could be read as booleans, null, numbers, dates or a merge key: in YAML 1.1,
    // yes is a boolean and 1:20 a base-60 number. -foo and 1.0a are plain strings and stay bare.
    for (const auto& [text, quoted] : std::vector<std::pair<std::string, bool>>{
             {"numpy", false},     {"e3d", false},  {"-foo", false}, {"1.0a", false}, {"x-1.0", false}, {"yes", true},
             {"Yes", true},        {"true", true},  {"on", true},    {"OFF", true},   {"y", true},      {"null", true},
             {"~", true},          {"1.0", true},   {"1", true},     {"0x10", true},  {"0o17", true},   {"0b101", true},
             {"1e5", true},        {"1_000", true}, {"-1", true},    {"1:20", true},  {".inf", true},   {"-", true},
             {"2024-01-01", true}, {"<<", true},
         }) {
        const auto yaml = render_env_yaml({.name = text, .conda_dependencies = {{text, ""}, {text, "2.0"}}}, true);
        const auto written = quoted ? "'" + text + "'" : text;
        EXPECT_THAT(yaml, HasSubstr("\nname: " + written + "\n")) << text;
        // With a version the entry is a string either way.
        EXPECT_THAT(yaml, HasSubstr("dependencies:\n  - " + written + "\n  - " + text + "=2.0\n")) << text;

        const auto read = parse_env_manifest(yaml).value();
        EXPECT_EQ(read.name, text);
        EXPECT_EQ(entries(read), (Texts{text, text + "=2.0"}));

        // A second reader is needed here, since the program's own would not show that others take
        // a value for a number.
        const auto document = YAML::Load(yaml);
        EXPECT_EQ(document["name"].as<std::string>(), text);
        EXPECT_EQ(is_quoted(document["name"]), quoted) << text;
        EXPECT_TRUE(reads_as_string(document["dependencies"][0])) << text;
        EXPECT_TRUE(reads_as_string(document["dependencies"][1])) << text;
    }
    // This program's reader takes a "#" anywhere outside quotes for a comment.
    const auto hash = render_env_yaml({.name = "a#b", .conda_dependencies = {{"a#b", "1"}}}, true);
    // A version does not help here: the # would still cut the entry, so the whole of a#b=1 is
    // quoted.
    EXPECT_THAT(hash, AllOf(HasSubstr("\nname: 'a#b'\n"), HasSubstr("\n  - 'a#b=1'\n")));
    EXPECT_EQ(entries(parse_env_manifest(hash).value()), Texts{"a#b=1"});
    // A quote inside is doubled, as YAML reads it.
    EXPECT_THAT(render_env_yaml({.name = "it's"}, true), HasSubstr("\nname: it's\n"));
    // A leading quote would open a quoted string, whereas the one inside it's can stay bare.
    EXPECT_EQ(YAML::Load(render_env_yaml({.name = "'x"}, true))["name"].as<std::string>(), "'x");
}

TEST(EnvManifest, WritesPipEntriesAsThePackageIndexNamesThem) {
    const auto yaml = render_env_yaml(
        {.conda_dependencies = {{"python", "3.11"}},
         .pip_dependencies = {{"forge3d", "0.3+cpu"}, {"pytorch", "2.1.0+cu124"}, {"PyTorch", ""}, {"pytorch", "2.2"}}},
        true);
    // The labels +cpu and +cu124 are left out, PyTorch is matched despite its capitals, and
    // repeated entries stay in their order.
    EXPECT_THAT(yaml, EndsWith("  - pip:\n    - forge3d==0.3\n    - torch==2.1.0\n    - torch\n    - torch==2.2\n"));
}

TEST(EnvManifest, NormalisesChannels) {
    // The last path part counts, once a platform such as linux-64 is cut. pkgs/main means defaults
    // within the full URL but plain main on its own; /// has no part to take and comes back
    // unchanged.
    for (const auto& [channel, name] : std::map<std::string, std::string>{
             {"https://example.org/conda-forge/linux-64", "conda-forge"},
             {"https://repo.anaconda.com/pkgs/main", "defaults"},
             {"https://example.org/pytorch//", "pytorch"},
             {"pkgs/main", "main"},
             {" ' Bioconda ' ", "bioconda"},
             {"///", "///"},
             {" ", ""},
         }) {
        EXPECT_EQ(normalize_channel(channel), name);
    }
}

TEST(EnvManifest, SortsPythonFirstThenByBytesKeepingEqualNamesInOrder) {
    using List = std::vector<EnvDependency>;
    List list{{"zlib", "2"}, {"Python", ""}, {"numpy", ""}, {"zlib", "1"}, {"python", ""}};
    sort_manifest_dependencies(list);
    // The exact lower-case python goes to the front. Python follows because P sorts before n in
    // bytes, and zlib 2 stays ahead of zlib 1 because equal names keep their order.
    EXPECT_EQ(list, (List{{"python", ""}, {"Python", ""}, {"numpy", ""}, {"zlib", "2"}, {"zlib", "1"}}));
}

TEST(EnvManifestReader, RecognisesItsCommentAnywhereInAnyForm) {
    for (const std::string comment : {"#GENERATED-BY: ORBIQUILL EXPORT-FORMAT=1", "  # generated-by: my Orbiquill",
                                      "# generated-by: Orbiquill  export-format="}) {
        EXPECT_THAT(parse_env_manifest("dependencies: [a]\n" + comment), Succeeds()) << comment;
    }
}

TEST(EnvManifestReader, RefusesForeignNewerAndEmptyFiles) {
    const std::string foreign =
        "仅支持导入由 Orbiquill 导出的环境清单（缺少 generated-by: Orbiquill 标识），请先在本软件中导出 .yml 后再导入";
    const auto format = [](const std::string& value) {
        return "不支持的 Orbiquill 导出格式版本 '" + value + "'（当前支持 1 / 2），请使用匹配版本的软件重新导出";
    };
    // The marker must stand on a line of its own, not behind other content. A later good marker
    // does not make up for an unsupported one, so 3 is refused. The value is reported as written,
    // V2 in capitals. Missing dependencies and a file without a known key get different messages.
    for (const auto& [yaml, message] : std::map<std::string, std::string>{
             {"# generated-by: conda\ndependencies: [a]", foreign},
             {"dependencies: [a] " + kManifestMarker, foreign},
             {"# generated-by: Orbiquill export-format=3\n" + kManifestMarker, format("3")},
             {"# generated-by: Orbiquill export-format=", format("")},
             {"# generated-by:Orbiquill export-format= V2", format("V2")},
             {kManifestMarker + "name: a", "environment.yml 中 dependencies 为空"},
             {kManifestMarker + "channels: [a]\ndependencies: []", "environment.yml 中 dependencies 为空"},
             {kManifestMarker, "无法解析 environment.yml：未找到 name / channels / dependencies"},
         }) {
        EXPECT_THAT(parse_env_manifest(yaml), FailsWith(AppError::conda(message))) << yaml;
    }
}

TEST(EnvManifestReader, ReadsNamesThroughQuotesAndComments) {
    // A # inside quotes belongs to the name, the key is matched despite capitals, the last name
    // wins, and "my name" is a different key.
    for (const auto& [lines, name] : std::map<std::string, std::string>{
             {"name: 'my env'", "my env"},
             {"NAME: lab # remark", "lab"},
             {"name: \"it's #1\"", "it's #1"},
             {"name: a:b", "a:b"},
             {"name: first\nname: last", "last"},
             {"my name: a", ""},
         }) {
        EXPECT_EQ(parse(lines + "\ndependencies: [a]").name, name) << lines;
    }
}

TEST(EnvManifestReader, AccumulatesChannelsAndKeepsTheLastPlatformHint) {
    const auto read = parse(
        "# source-platform: win-64\n# source-platform: osx-64\n# source-platform:\n"
        "channels: [conda-forge, 'defaults',, Bioconda]\ndependencies: a\nprefix: /opt/env\n"
        "channels:\n  - bioconda\n  -\n  - https://example.org/pytorch\n");

    // Both channel blocks add up. Bioconda and bioconda become one after normalising, and empty
    // items are skipped.
    EXPECT_EQ(read.channels, (Texts{"conda-forge", "defaults", "bioconda", "pytorch"}));
    // The empty platform comment that comes last does not erase osx-64.
    EXPECT_EQ(read.source_platform_hint, "osx-64");
    EXPECT_TRUE(read.prefix_seen);
}

TEST(EnvManifestReader, TellsCondaEntriesFromPipEntries) {
    // Items before the dependencies key are ignored, and a later dependencies key resumes the
    // list. A second pip is dropped; an empty item stays as an empty text in the conda list but is
    // skipped under pip. Inside a pip block, a name key does not end it and a variables key does.
    // An item at the indentation of the "- pip:" line belongs to the conda list again.
    for (const auto& [body, expected] : std::map<std::string, Texts>{
             {"- stray\ndependencies: [a, \"b=1\"]\n  - stray\ndependencies:\n- c", {"a", "b=1", "c"}},
             {"dependencies:\r\n  - a\r  - b # remark\r  - c\n", {"a", "b", "c"}},
             {"dependencies:\n  - pip\n  - PIP >=21\n  -\n  - ch::a", {"pip", "", "ch::a"}},
             {"dependencies:\n  - a\n  nested: x\n  - b\nvariables:\n  - stray", {"a", "b"}},
             {"pip:\n    - stray\n- pip:\n    - stray\ndependencies: a", {"a"}},
             {"dependencies:\n  - pip:\n    - x\n    -\n    - pip:\n  name: n\n    - y", {"pip>x", "pip>y"}},
             {"dependencies:\n  - pip:\n    - x\nvariables:\n    - stray", {"pip>x"}},
             {"dependencies:\n  pip:\n  - x", {"pip>x"}},
             // The conda list goes on after the block, in either style of indentation.
             {"dependencies:\n  - pip:\n    - x\n  - a", {"pip>x", "a"}},
             {"dependencies:\n- pip:\n  - x\n- a", {"pip>x", "a"}},
             {"dependencies:\n  - pip:\n    - x\nplatforms:\n  - win-64", {"pip>x", "pip>win-64"}},
         }) {
        EXPECT_EQ(entries(parse(body)), expected) << body;
    }
}

}  // namespace
}  // namespace orbiquill::conda
