/*
 * Tests how a manifest is reduced to what this program will install, and the naming rules for
 * imported environments. Bodies go through the whole reading path: the marker is put in front, the
 * text is parsed, entries are reduced or dropped, and the result holds the manifest together with
 * its warnings. Cases mostly compare both in full, so an extra, missing or reordered warning fails
 * a test just as a wrong version does.
 */
#include "features/environments/env_manifest_cleaning.h"

#include "platform/system.h"
#include "sandbox/env_name.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;
using Texts = std::vector<std::string>;
using Dependencies = std::vector<EnvDependency>;

const std::string kStripped = "已剥离 build / 硬钉，改为 name=version 以便跨平台求解";
const std::string kPipDropped = "已丢弃 pip 依赖段（仅支持注册表白名单包）";
const std::string kDefaultPython = "清单未指定 python，默认使用 3.11";

Result<CleanedEnvManifest> clean(const std::string& body, const std::optional<std::string>& name_override = {}) {
    // Without the marker the text would be refused as foreign before any cleaning.
    return read_env_manifest(kManifestMarker + body, name_override);
}

// Cleans the lines as they follow a Python entry that needs no change.
CleanedEnvManifest clean_after_python(const std::string& lines) {
    // The supported Python in front keeps the default-version warning out of the cases, so the
    // warnings that remain belong to the lines under test.
    return clean("dependencies:\n  - python=3.12\n" + lines).value();
}

TEST(ManifestCleaning, ReportsEveryChangeInOrder) {
    // Allowed channels are kept, with conda-forge first. gdal appears twice and the last version,
    // 3.9, wins; python is missing and is added as 3.11; zlib loses its build h1_0. The list comes
    // out sorted, with python in front.
    const auto cleaned = clean(R"(# source-platform: osx-arm64
name: My-Env 2
channels: [bioconda, defaults, pytorch, conda-forge]
dependencies:
  - zlib=1.2=h1_0
  - vc=14.3
  - gdal=3.8
  - pip:
    - requests
  - gdal=3.9
prefix: /opt/env
)")
                             .value();

    const auto here = platform::conda_platform_tag();
    EXPECT_EQ(cleaned.manifest,
              (EnvManifest{.name = "my_env_2",
                           .channels = {"conda-forge", "defaults"},
                           .conda_dependencies = {{"python", "3.11"}, {"gdal", "3.9"}, {"zlib", "1.2"}},
                           .source_platform = here,
                           .python_version = "3.11"}));
    EXPECT_THAT(cleaned.warnings,
                ElementsAre("已忽略 prefix 字段（导入始终写入 Orbiquill 沙箱）", "已丢弃非白名单通道: bioconda",
                            "已丢弃非白名单通道: pytorch", "已剔除平台专属包: vc",
                            "已丢弃未在白名单中的 pip 依赖: requests", kPipDropped, kDefaultPython,
                            "原环境名 'My-Env 2' 不符合沙箱规则，建议覆盖为合法名称（候选: 'my_env_2'）", kStripped,
                            "源平台为 osx-arm64，当前为 " + here + "，将按本机重新下载原生库"));
    EXPECT_EQ(cleaned.original_name, "My-Env 2");
    EXPECT_EQ(cleaned.source_platform_hint, "osx-arm64");
    EXPECT_FALSE(cleaned.name_valid_for_sandbox);
    EXPECT_TRUE(cleaned.pip_section_dropped);
    EXPECT_TRUE(cleaned.builds_stripped);

    // Cleaning its own output must change nothing: the name, platform and versions were already
    // written in their final form.
    const auto again = read_env_manifest(render_env_yaml(cleaned.manifest, true), {}).value();
    EXPECT_EQ(again.manifest, cleaned.manifest);
    EXPECT_THAT(again.warnings, IsEmpty());
}

TEST(ManifestCleaning, ReducesCondaEntriesToNameAndVersion) {
    // A second = starts a build, which is cut and reported. A range, or a version after a blank,
    // does not become name=version, so the whole constraint goes: numpy>=1.20,<2 ends as plain
    // numpy. The +mkl label is dropped without a warning.
    for (const auto& [entry, version, stripped] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"NumPy", "", false},
             {"numpy==1.26.4", "1.26.4", false},
             {"numpy = 1.26.4+mkl", "1.26.4", false},
             {"numpy=1.26.*", "1.26.*", false},
             {"numpy=1.26.4=py311h1234_0", "1.26.4", true},
             {"numpy>=1.20,<2", "", true},
             {"numpy 1.26.*", "", true},
             {"numpy~=1.26", "", true},
         }) {
        SCOPED_TRACE(entry);
        const auto cleaned = clean_after_python("  - " + entry);
        EXPECT_EQ(cleaned.manifest.conda_dependencies, (Dependencies{{"python", "3.12"}, {"numpy", version}}));
        EXPECT_EQ(cleaned.builds_stripped, stripped);
        EXPECT_EQ(cleaned.warnings, stripped ? Texts{kStripped} : Texts{});
    }
}

// The separators that a damaged line ends in go, with a word in the warnings; a pip version keeps its local label.
TEST(ManifestCleaning, TrimsTheDamagedTailsOfVersions) {
    const std::string trimmed = "已去掉版本末尾的分隔符: ";
    // u=1.0.=h1_0 loses both its dot and its build. w=2.0+local. gets no warning, since the dot
    // goes with the conda label; in forge3d==0.3.+cpu the dot before the label is trimmed and +cpu
    // stays. v=, has no version left and becomes an unpinned v.
    const struct {
        std::string entry;
        EnvDependency conda, pip;  // what the entry becomes, in the conda or the pip list
        Texts warnings;
    } cases[] = {
        {"  - x=1.2,", {"x", "1.2"}, {}, {trimmed + "x=1.2,"}},
        {"  - y=4.5.", {"y", "4.5"}, {}, {trimmed + "y=4.5."}},
        {"  - z=1.0-_|", {"z", "1.0"}, {}, {trimmed + "z=1.0-_|"}},
        {"  - w=2.0+local.", {"w", "2.0"}, {}, {}},
        {"  - v=,", {"v", ""}, {}, {trimmed + "v=,"}},
        {"  - u=1.0.=h1_0", {"u", "1.0"}, {}, {trimmed + "u=1.0.=h1_0", kStripped}},
        {"  - pytorch=2.1.",
         {},
         {"pytorch", "2.1"},
         {trimmed + "pytorch=2.1.", "已将 pytorch 从 conda 段改走 pip 白名单"}},
        {"  - pip:\n    - forge3d==0.3.", {}, {"forge3d", "0.3"}, {trimmed + "forge3d==0.3."}},
        {"  - pip:\n    - forge3d==0.3.+cpu", {}, {"forge3d", "0.3+cpu"}, {trimmed + "forge3d==0.3.+cpu"}},
        {"  - pip:\n    - forge3d==.", {}, {"forge3d", ""}, {trimmed + "forge3d==."}},
        // A line that would end like a package file once trimmed is no version.
        {"  - a=1.conda.", {}, {}, {"已跳过无法识别的依赖: a=1.conda."}},
        // Versions that need no change.
        {"  - numpy=1.26.*", {"numpy", "1.26.*"}, {}, {}},
        {"  - numpy=1.0_1-2", {"numpy", "1.0_1-2"}, {}, {}},
        {"  - pip:\n    - forge3d==0.3+cpu", {}, {"forge3d", "0.3+cpu"}, {}},
    };
    for (const auto& [entry, conda, pip, warnings] : cases) {
        SCOPED_TRACE(entry);
        const auto cleaned = clean_after_python(entry);
        auto expected = Dependencies{{"python", "3.12"}};
        // An empty name in the table means that the entry adds nothing to that list.
        if (!conda.name.empty()) expected.push_back(conda);
        EXPECT_EQ(cleaned.manifest.conda_dependencies, expected);
        EXPECT_EQ(cleaned.manifest.pip_dependencies, pip.name.empty() ? Dependencies{} : Dependencies{pip});
        EXPECT_EQ(cleaned.warnings, warnings);
    }
    // In the written file the pip label is gone as well, and pip has joined the conda list because
    // a pip section follows.
    EXPECT_THAT(render_env_yaml(clean_after_python("  - x=1.2,\n  - pip:\n    - forge3d==0.3.+cpu").manifest, true),
                EndsWith("  - x=1.2\n  - pip\n  - pip:\n    - forge3d==0.3\n"));
}

TEST(ManifestCleaning, DropsCondaEntriesThatAreNoPlainPortablePackage) {
    const auto expect_dropped = [](const std::string& entry, const Texts& warnings) {
        const auto cleaned = clean_after_python("  - " + entry);
        EXPECT_THAT(cleaned.manifest.conda_dependencies, SizeIs(1)) << entry;
        EXPECT_THAT(cleaned.manifest.pip_dependencies, IsEmpty()) << entry;
        EXPECT_EQ(cleaned.warnings, warnings) << entry;
    };
    for (const std::string entry : {"https://example.org/a", "zlib-1.3.tar.bz2", "./a.conda", "==", "", ">=1",
                                    // Versions that would mean something else to a YAML reader or to pip.
                                    "a=1: {pip: [evil]}", "a=1\u2028- pip:", "a=1[channel]", "pytorch=2 @ file:x"}) {
        expect_dropped(entry, {"已跳过无法识别的依赖: " + entry});
    }
    // These would become the name of a package file only by being cleaned.
    for (const std::string entry : {"A.CONDA", "a.tar.bz2=", "a=1.conda+local"}) {
        // Lower-casing gives a.conda, cutting the empty version gives a.tar.bz2 and cutting the
        // label gives a=1.conda, so the check has to see the cleaned form.
        expect_dropped(entry, {"已跳过无法识别的依赖: " + entry});
    }
    // The range is cut before the entry is refused, so the stripping is reported too.
    expect_dropped("a.conda>1", {"已跳过无法识别的依赖: a.conda>1", kStripped});
    for (const std::string name : {"ucrt", "__glibc", "m2w64-toolchain", "msys2-conda-epoch", "ld_impl_win-64"}) {
        expect_dropped(name, {"已剔除平台专属包: " + name});
    }
    expect_dropped("VS2015_RUNTIME=14=h1", {"已剔除平台专属包: vs2015_runtime", kStripped});
    expect_dropped("conda-forge::gdal", {"已跳过非法包名: conda-forge::gdal"});
    expect_dropped("numpy*", {"已跳过非法包名: numpy*", kStripped});

    // vc is matched as a whole name, so vc14 passes, and vs alone is not enough although
    // vs2015_runtime is matched.
    for (const auto name : {"vs", "vc14", ""}) EXPECT_FALSE(is_platform_only_package(name)) << name;
    EXPECT_TRUE(is_platform_only_package("UCRT"));
}

TEST(ManifestCleaning, SendsOnlyWhitelistedPackagesToPip) {
    // The index's name of a catalogue package stands for it.
    const auto cleaned =
        clean_after_python("  - pytorch=2.3\n  - pip:\n    - Forge3D==0.3+cpu\n    - forge3d\n    - Torch==2.1.0");
    // The package from the conda list comes first, then the pip entries in file order. Unlike gdal
    // in the conda list above, repeated names stay: both forge3d and both pytorch entries are
    // kept.
    EXPECT_EQ(cleaned.manifest.pip_dependencies,
              (Dependencies{{"pytorch", "2.3"}, {"forge3d", "0.3+cpu"}, {"forge3d", ""}, {"pytorch", "2.1.0"}}));
    EXPECT_THAT(cleaned.warnings, ElementsAre("已将 pytorch 从 conda 段改走 pip 白名单"));
    EXPECT_FALSE(cleaned.pip_section_dropped);

    // A listed name passes alone or with == and a plain version. Blanks, ranges, extras, options,
    // wildcards and URLs are refused, and so is a version of 65 characters. With no entry left,
    // the warning about the whole section follows.
    for (const auto& entry :
         Texts{"requests", "forge3d == 0.3", "forge3d>=0.3", "forge3d[all]", "forge3d==", "-eforge3d", "forge3d==0.*",
               "forge3d==git+x", "forge3d@https://example.org/a.whl", "forge3d==" + std::string(65, '1')}) {
        EXPECT_THAT(clean_after_python("  - pip:\n    - " + entry).warnings,
                    ElementsAre("已丢弃未在白名单中的 pip 依赖: " + entry, kPipDropped));
    }
}

TEST(ManifestCleaning, PinsPythonToASupportedMinorVersion) {
    // Patch number, wildcard and build give way to the minor version: 3.10.8 becomes 3.10 without
    // a word, while 3.12rc1 is reported. A range names no version, so >=3.10 takes the default
    // 3.11, not 3.10.
    for (const auto& [entry, version, warnings] : std::vector<std::tuple<std::string, std::string, Texts>>{
             {"python=3.10.8", "3.10", {}},
             {"python=3.12.*", "3.12", {}},
             {"python=3.12.1=h1_cpython", "3.12", {kStripped}},
             {"python=3.12rc1", "3.12", {"Python 3.12rc1 已规范为 3.12"}},
             {"python>=3.10", "3.11", {kDefaultPython, kStripped}},
         }) {
        SCOPED_TRACE(entry);
        const auto cleaned = clean("dependencies: " + entry).value();
        EXPECT_EQ(cleaned.manifest.conda_dependencies, (Dependencies{{"python", version}}));
        EXPECT_EQ(cleaned.manifest.python_version, version);
        EXPECT_EQ(cleaned.warnings, warnings);
    }
}

TEST(ManifestCleaning, RefusesWhatCannotBeInstalled) {
    // 3.9.1 is cut to 3.9 first, and the message shows that form; an unsupported version is an
    // error and is not replaced by the default. In the last case vc is dropped and pytorch moves
    // to pip, which empties the conda list, and the default Python does not fill it.
    for (const auto& [body, message] : std::map<std::string, std::string>{
             {"dependencies: python=3.9.1", "不支持的 Python 版本 '3.9'，可选: 3.10, 3.11, 3.12"},
             {"dependencies: python=3", "不支持的 Python 版本 '3'，可选: 3.10, 3.11, 3.12"},
             {"dependencies:\n  - vc\n  - pytorch\n  - pip:\n    - forge3d", "清洗后没有任何可安装的 conda 依赖"},
         }) {
        EXPECT_THAT(clean(body), FailsWith(AppError::conda(message))) << body;
    }
}

TEST(ManifestCleaning, TakesTheNameFromTheOverrideOrTheFile) {
    // A blank override counts as none, and one equal to the written name gives no warning. With
    // neither name present, imported is used but is not flagged as valid.
    const struct {
        std::string written, name_override, name;
        bool valid;
        Texts warnings;
    } cases[] = {
        {"lab", " ", "lab", true, {}},
        {"lab", "lab", "lab", true, {}},
        {"lab", " lab1 ", "lab1", true, {"环境名已覆盖为 'lab1'（原清单: 'lab'）"}},
        {"", "lab1", "lab1", true, {}},
        {"", "", "imported", false, {}},
    };
    for (const auto& [written, name_override, name, valid, warnings] : cases) {
        SCOPED_TRACE(written + " / " + name_override);
        const auto cleaned = clean("name: " + written + "\ndependencies: python=3.11", name_override).value();
        EXPECT_EQ(cleaned.manifest.name, name);
        EXPECT_EQ(cleaned.name_valid_for_sandbox, valid);
        EXPECT_EQ(cleaned.warnings, warnings);
    }
    // A bad name in the file leads to a proposal, but a bad override is an error.
    EXPECT_THAT(clean("name: lab\ndependencies: a", "1lab"), FailsWith(AppError::conda("环境名称不能以数字开头")));
}

TEST(EnvName, IsRefusedWithAReasonAndGetsAValidProposal) {
    // Proposals are lower-cased, cut to 10 characters, freed of leading digits and separators, and
    // given a 1 when reserved: Abcdefghijk has 11 characters and loses the last, and ../a-b
    // becomes a_b.
    for (const auto& [name, message, proposal] : std::vector<std::array<std::string, 3>>{
             {" ", "环境名称不能为空", "imported"},
             {"Abcdefghijk", "环境名称过长，请控制在 10 个字符以内", "abcdefghij"},
             {"遥感", "环境名称仅允许英文字母、数字和下划线", "imported"},
             {"../a-b", "环境名称仅允许英文字母、数字和下划线", "a_b"},
             {"2024data", "环境名称不能以数字开头", "data"},
             {"base", "不能使用保留环境名", "base1"},
             {"orbiquill", "不能使用保留环境名", "orbiquill1"},
         }) {
        EXPECT_THAT(sandbox::validate_import_env_name(name), FailsWith(AppError::conda(message))) << name;
        EXPECT_EQ(sandbox::suggest_env_name(name), proposal);
        EXPECT_THAT(sandbox::validate_import_env_name(proposal), Succeeds());
    }
    // The name is trimmed but not lower-cased, and reserved names are matched by case, so BASE is
    // accepted.
    EXPECT_THAT(sandbox::validate_import_env_name(" BASE "), SucceedsWith("BASE"));
}

}  // namespace
}  // namespace orbiquill::conda
