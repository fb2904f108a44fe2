/*
 * Checks the commands that preview an environment file or a template before import, both for their
 * results and for leaving the home untouched. The fixture starts one host, waits for its first
 * answer and records the home; after the test body it records the home again and compares. The
 * tests themselves therefore only compare replies, giving the same sample once as a path and once
 * as text.
 */
#include "platform/system.h"
#include "support/headless.h"
#include "support/samples.h"

namespace orbiquill::test {
namespace {

class PreviewsTest : public testing::Test {
protected:
    void SetUp() override {
        // The first answer means that start-up has written its files, so they belong to the
        // snapshot. If it fails, the test body does not run.
        ASSERT_THAT(host.call("get_app_version"), Succeeds());
        files_after_start_ = files();
    }

    // Runs before the members are destroyed, so the home is still there to be read.
    void TearDown() override { EXPECT_EQ(files(), files_after_start_) << "a preview has written something"; }

    Reply preview(const std::string& command, const Json& payload) {
        return host.call(command, {{"payload", payload}});
    }

    // Must come before host: the process starts in this home and, as members are destroyed in
    // reverse order, goes away before it.
    TempHome home;
    Headless host;

private:
    // Everything in the home folder but the log, with the content of the files.
    std::map<fs::path, std::string> files() const {
        std::map<fs::path, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
            // A folder is recorded with an empty text, so a new empty folder counts as a change
            // too. Only the log file itself is left out, because the host may write to it at any
            // time.
            if (entry != home.log_file()) found[entry] = entry.is_regular_file() ? file_content(entry) : "";
        }
        return found;
    }

    std::map<fs::path, std::string> files_after_start_;
};

TEST_F(PreviewsTest, AnEnvironmentFileIsPreviewedFromTextOrPath) {
    const std::string command = "parse_conda_environment_yml_cmd";
    const auto path = sample_path("environment.yml");
    const auto here = platform::conda_platform_tag();

    // The expected text is the sample with its first win-64 turned into the tag of this machine
    // and its first requested_spec renamed. 6 and 14 are the lengths of those words; if one were
    // absent from the sample, replace would throw.
    auto cleaned_yaml = file_content(path);
    cleaned_yaml.replace(cleaned_yaml.find("win-64"), 6, here);
    cleaned_yaml.replace(cleaned_yaml.find("requested_spec"), 14, "all_soft_pins");
    const Json expected{
        {"envName", "lab"},
        {"originalName", "lab"},
        {"pythonVersion", "3.11"},
        {"channels", {"conda-forge", "defaults"}},
        {"dependencies", Json::parse(R"([{"name": "python", "version": "3.11"}, {"name": "gdal", "version": ""},
                                         {"name": "numpy", "version": "1.26.4"}, {"name": "pip", "version": ""},
                                         {"name": "forge3d", "version": "0.3"}, {"name": "pytorch", "version": ""}])")},
        {"packageCount", 6},
        {"cleanedYaml", cleaned_yaml},
        {"warnings", {"源平台为 win-64，当前为 " + here + "，将按本机重新下载原生库"}},
        {"sourcePlatformHint", "win-64"},
        {"nameValidForSandbox", true},
        {"pipSectionDropped", false},
        {"buildsStripped", false},
    };

    EXPECT_THAT(preview(command, {{"filePath", path.string()}}), SucceedsWith(expected));
    // A null path counts as not given, so the text is used.
    EXPECT_THAT(preview(command, {{"filePath", nullptr}, {"yamlText", file_content(path)}}), SucceedsWith(expected));
    // A payload may also be an array with the values in field order; here the third is the new
    // name, and base is reserved.
    EXPECT_THAT(preview(command, Json::array({path.string(), nullptr, "base"})),
                FailsWith(IsJson(R"({"success":false,"code":"CONDA_ENV_ERROR",)"
                                 R"("message":"Conda 环境状态异常。详情: 不能使用保留环境名"})")));
}

TEST_F(PreviewsTest, ATemplateIsPreviewedFromTextOrPath) {
    const std::string command = "parse_conda_template_oqt_cmd";
    const auto path = sample_path("template.oqt").string();

    auto result = preview(command, {{"filePath", path}, {"descriptionOverride", "Ours"}, {"language", "en"}}).value();
    // Positional form again: no path, the text, no new name, then the description and the
    // language. It is compared with the full result, before the packages are cut down below.
    EXPECT_THAT(preview(command, Json::array({nullptr, file_content(path), nullptr, "Ours", "en"})),
                SucceedsWith(result));

    // Keeps only the category of each package, so the literal below need not repeat the other
    // details.
    for (auto& package : result["packages"]) package = Json(package["category"]);
    // The override replaces the description and its en-US entry, while the fr-FR entry and the
    // original description stay as they were.
    EXPECT_EQ(result, Json::parse(R"({
        "sourceTemplateId": "custom-terra-1", "sourceIsCustom": true, "name": "Terra Stack", "originalName": "Terra",
        "description": "Ours", "originalDescription": "Relevés \"3D\"\r\n\\ 地形",
        "names": {"en-US": "Terra Stack", "zh-CN": "地形"}, "descriptions": {"en-US": "Ours", "fr-FR": "Relevés"},
        "pythonVersion": "3.11", "packageNames": ["gdal", "h3"],
        "packages": ["Vector & GIS basics", "Vector & GIS basics"], "packageCount": 2, "totalSizeMb": 121.5,
        "generatedBy": "Orbiquill", "kind": "conda-template", "exportFormat": 1, "exportedAt": "1738310709",
        "warnings": [], "readyToImport": true})"));

    // 65 characters, one more than the longest name allowed.
    EXPECT_THAT(
        preview(command, {{"filePath", path}, {"nameOverride", repeated("a", 65)}}),
        FailsWith(IsJson(R"({"success":false,"code":"INTERNAL_ERROR","message":"模版名称无效（1–64 个字符）"})")));
}

}  // namespace
}  // namespace orbiquill::test
