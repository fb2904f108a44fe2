/*
 * Checks the two steps by which an environment manifest enters the program. The first tests call
 * read_env_yml_input with inline text or with files planted in a temporary folder, and pin down
 * which input wins, how large it may be and which refusal each bad path gets. The
 * PublishedManifests tests then run real-world files through parse_conda_environment_yml and
 * compare the warnings, channels and dependencies of the preview. Those files lack the marker line
 * that the parser demands, so the fixture puts it in front before previewing them.
 */
#include "features/environments/import_env.h"

#include "support/odd_files.h"
#include "support/printers.h"
#include "support/samples.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;

TEST(EnvYmlInput, PrefersTrimmedTextToTheUntrimmedFile) {
    const TempDir folder;
    const auto file = (folder.path() / "env.YAML").string();
    put_file(file, " from the file\n");

    // The path names no file, yet the call succeeds: once there is text, the path is not held
    // against it. The text loses its surrounding whitespace.
    EXPECT_THAT(read_env_yml_input("\n text \n", "/missing.yml"), SucceedsWith("text"));
    // Text of whitespace alone counts as none, so the file is read. The path is trimmed, but the
    // file's content keeps its leading space and final newline. The upper-case extension is
    // accepted too.
    EXPECT_THAT(read_env_yml_input(" \n", " " + file + " "), SucceedsWith(" from the file\n"));
}

TEST(EnvYmlInput, RefusesFilesThatAreNoManifests) {
    const TempDir folder;
    const auto in = [&folder](const char* name) { return (folder.path() / name).string(); };
    // Writing a child turns folder.yml into a directory, so a name with the right extension still
    // has to fail on its type.
    put_file(in("folder.yml/child"), "");
    put_file(in("env.yml.txt"), "a");
    // One byte above the limit, 33554433 in all, so that a limit that is off by one shows up.
    put_file(in("huge.yml"), std::string(kMaxEnvYmlFileBytes + 1, '#'));
    // A lone 0xE9 is "é" in Latin-1 but an unfinished sequence in UTF-8, so the file cannot be
    // taken as UTF-8 text.
    put_file(in("latin1.yml"), "name: caf\xE9");

    // Each path shows which check answers. A blank path counts as no input; "env.txt" is both
    // relative and of the wrong extension, and the relative path is reported; env.yml.txt exists,
    // so its refusal is due to the last extension alone.
    for (const auto& [path, error] : std::map<std::string, AppError>{
             {" ", AppError::conda("请提供 yamlText 或 filePath")},
             {"env.txt", AppError::conda("filePath 必须是绝对路径")},
             {in("missing.yml"), AppError::conda("yml 文件不存在: " + in("missing.yml"))},
             {in("folder.yml"), AppError::conda("yml 路径不是普通文件（目录）: " + in("folder.yml"))},
             {in("env.yml.txt"), AppError::conda("仅支持 .yml / .yaml 环境清单")},
             {in("huge.yml"),
              AppError::io("读取 environment.yml 失败 " + in("huge.yml") + ": 文件过大（上限 33554432 字节）")},
         }) {
        EXPECT_THAT(read_env_yml_input({}, path), FailsWith(error));
    }
    // Only the start of the message is compared, because the reason that follows the path is not
    // fixed by this test.
    EXPECT_THAT(read_env_yml_input({}, in("latin1.yml")),
                FailsWith(IsError(AppError::Kind::Io, StartsWith("读取 environment.yml 失败 " + in("latin1.yml")))));
}

// A text is held to the same limit as a file, exactly that accepted; a file that is no regular file is refused as
// what it is.
TEST(EnvYmlInput, HoldsTextToTheLimitAndReadsOnlyRegularFiles) {
    const std::string text = kManifestMarker + "name: lab\n";
    // The padding ends in '#', not in whitespace, so trimming cannot shorten the text and its size
    // stays exactly at the limit.
    EXPECT_THAT(read_env_yml_input(text + std::string(kMaxEnvYmlFileBytes - text.size(), '#'), {}),
                SucceedsWith(SizeIs(kMaxEnvYmlFileBytes)));
    // Text that is too long gives a Conda error with both sizes, while an oversized file in the
    // test above gives an Io error.
    EXPECT_THAT(read_env_yml_input(text + std::string(kMaxEnvYmlFileBytes + 1 - text.size(), '#'), {}),
                FailsWith(AppError::conda("environment.yml 内容过大（33554433 字节，上限 33554432）")));

    const TempDir folder;
    for (const auto& odd : odd_files()) {
        // The .yml ending gets each odd file past the extension check, so that its type is what
        // decides.
        const auto path = folder.path() / (odd.stem() + ".yml");
        odd.plant(path);
        EXPECT_THAT(
            read_env_yml_input({}, path.string()),
            FailsWith(AppError::conda("yml 路径不是普通文件（" + refusal_name(odd, path) + "）: " + path.string())))
            << odd;
    }
}

// Environment files as research projects have published them.
class PublishedManifests : public Test {
protected:
    // A fatal failure in SetUp skips the test body, so missing test data is reported once and not
    // as a series of wrong previews.
    void SetUp() override { ASSERT_TRUE(has_shared_testdata(folder)); }

    std::string marked(const std::string& name) const { return kManifestMarker + file_content(folder / name); }

    static Result<ParseEnvYmlResult> preview(const std::string& yaml) {
        return parse_conda_environment_yml({.yaml_text = yaml});
    }

    // The file asks for a Python that is too old: expects its refusal, then previews it with 3.11 instead.
    ParseEnvYmlResult preview_with_newer_python(const std::string& name, const std::string& old_version) const {
        auto yaml = marked(name);
        EXPECT_THAT(preview(yaml),
                    FailsWith(AppError::conda("不支持的 Python 版本 '" + old_version + "'，可选: 3.10, 3.11, 3.12")));
        // Ten characters are replaced: "python=" is seven and "3.7" or "3.9" three. For "3.7*" the
        // star therefore stays behind and the preview sees "python=3.11*", which it has to
        // normalise. The text must occur in the file, since replace throws when find gives npos.
        return preview(yaml.replace(yaml.find("python=" + old_version), 10, "python=3.11")).value();
    }

    const fs::path folder = fs::path(ORBIQUILL_TESTDATA_DIR) / "environment-yml";
    // Expected once, as the last warning, however many entries lost a build or a hard pin.
    const std::string stripped = "已剥离 build / 硬钉，改为 name=version 以便跨平台求解";
    const std::string default_python = "清单未指定 python，默认使用 3.11";
    const std::string not_whitelisted = "已丢弃未在白名单中的 pip 依赖: ";
};

TEST_F(PublishedManifests, AreRefusedAsTheyStand) {
    for (const auto name :
         {"exported-linux-rocm.yml", "pangeo-ml-notebook-2020.yml", "pangeo-notebook.yml", "torchgeo.yml"}) {
        // Read by path and without the marker, so each file is turned away before any of its
        // content is judged.
        EXPECT_THAT(parse_conda_environment_yml({.file_path = folder / name}),
                    FailsWith(IsError(AppError::Kind::Conda, HasSubstr("缺少 generated-by: Orbiquill 标识"))))
            << name;
    }
}

TEST_F(PublishedManifests, CommentsInsideTheListHideNothingAndAddNothing) {
    const auto result = preview(marked("pangeo-notebook.yml")).value();
    // The list of warnings is complete: a commented-out entry that was taken for a package, or
    // that cut the list short, would show here or in the count below.
    EXPECT_THAT(result.warnings, ElementsAre("已丢弃非白名单通道: nodefaults", default_python));
    EXPECT_EQ(result.package_count, 100);
    EXPECT_THAT(result.dependencies, Contains(ImportDepInfo{"pyarrow", "10"}));
}

TEST_F(PublishedManifests, RangesExtrasAndGitAddressesAreDropped) {
    const auto yaml = marked("torchgeo.yml");
    std::vector<std::string> expected{"已丢弃非白名单通道: pytorch", "已将 pytorch 从 conda 段改走 pip 白名单"};
    std::istringstream lines(yaml);
    for (std::string line; std::getline(lines, line);) {
        // In this file the pip entries are the lines indented by four spaces. Cutting the six
        // characters of "    - " leaves the requirement as the warning quotes it, so the expected
        // list follows the file's own order.
        if (line.starts_with("    - ")) expected.push_back(not_whitelisted + line.substr(6));
    }
    expected.insert(expected.end(), {default_python, stripped});

    const auto result = preview(yaml).value();
    EXPECT_EQ(result.warnings, expected);
    // Guards the loop above: had it collected the wrong lines, this known entry would still have
    // to be among the warnings.
    EXPECT_THAT(result.warnings, Contains(not_whitelisted + "git+https://github.com/pytorch/pytorch_sphinx_theme"));
    EXPECT_EQ(result.package_count, 14);
    // The conda entry pytorch has moved to the pip list under its index name torch, and is the
    // only pip entry left.
    EXPECT_THAT(result.cleaned_yaml, EndsWith("  - shapely\n  - torchvision\n  - pip:\n    - torch\n"));
}

TEST_F(PublishedManifests, ChannelPrefixesAreDropped) {
    const auto result = preview_with_newer_python("pangeo-ml-notebook-2020.yml", "3.7*");
    // The channel prefix makes the name illegal, so the whole entry is skipped and not reduced to
    // its package name. The third warning comes from the star that the helper leaves behind.
    EXPECT_THAT(result.warnings, ElementsAre("已跳过非法包名: conda-forge/linux-64::cupy",
                                             "已跳过非法包名: pkgs/main/linux-64::tensorflow-gpu",
                                             "Python 3.11* 已规范为 3.11", stripped));
    EXPECT_THAT(result.channels, ElementsAre("conda-forge", "defaults"));
    EXPECT_THAT(result.dependencies, Contains(ImportDepInfo{"panel", ""}));
}

TEST_F(PublishedManifests, BuildStringsAndPipOptionsAreDropped) {
    const auto result = preview_with_newer_python("exported-linux-rocm.yml", "3.9");
    // The suggested name is the first ten characters of the original one, "py39_pytor".
    EXPECT_THAT(
        result.warnings,
        ElementsAre("已跳过非法包名: _libgcc_mutex", "已剔除平台专属包: _openmp_mutex",
                    "已剔除平台专属包: ld_impl_linux-64", "已剔除平台专属包: python_abi",
                    not_whitelisted + "--extra-index-url https://download.pytorch.org/whl/rocm5.2",
                    not_whitelisted + "torchaudio==0.13.0+rocm5.2", not_whitelisted + "torchvision==0.14.0+rocm5.2",
                    "原环境名 'py39_pytorch_rocm' 不符合沙箱规则，建议覆盖为合法名称（候选: 'py39_pytor'）", stripped));
    EXPECT_THAT(result.dependencies, Contains(ImportDepInfo{"jpeg", "9e"}));
    // torch is the index's name of the catalogue's PyTorch.
    EXPECT_THAT(result.dependencies, Contains(ImportDepInfo{"pytorch", "1.13.0+rocm5.2"}));
}

}  // namespace
}  // namespace orbiquill::conda
