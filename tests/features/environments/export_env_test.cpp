/*
 * Checks how a conda environment folder is turned into an environment.yml that can be rebuilt
 * elsewhere. The ExportRules tests pass strings straight to the path, name and version functions.
 * The ExportManifest tests put records into a temporary prefix, scan it, build a manifest and look
 * at its dependencies, channels and log lines, some also at the rendered YAML. The EnvExport tests
 * send the app command and follow the text to a file, to Downloads or to the reply alone. Records
 * have to be on disk before build() or export_env() is called, as both read the folder at that
 * moment.
 */
#include "features/environments/export_env.h"

#include <map>

#include "features/discovery/detect_conda_env.h"
#include "support/app_fixture.h"
#include "support/conda_prefix.h"
#include "support/odd_files.h"
#include "support/samples.h"

namespace orbiquill::test {
namespace {

using namespace testing;
using conda::EnvDependency;
using conda::render_env_yaml;

// The file name is dropped, then a last folder called bin or Scripts: /d/envs/N/BIN/python gives
// /d/envs/N, while /d/envs/N/lib/python keeps its lib. A trailing slash changes nothing. A
// relative path may leave an empty folder, which is still a success.
TEST(ExportRules, EnvironmentFolderOfAnInterpreter) {
    for (const auto& [python, folder] : std::vector<std::pair<std::string, std::string>>{
             {"/d/envs/N/bin/python", "/d/envs/N"},
             {"/d/envs/N/bin/python3.11", "/d/envs/N"},
             {"/d/envs/N/Scripts/python.exe", "/d/envs/N"},
             {"/d/envs/N/BIN/python", "/d/envs/N"},
             {"/d/envs/N/python", "/d/envs/N"},
             {"/d/envs/N/lib/python", "/d/envs/N/lib"},
             {"/d/envs/N/bin/python/", "/d/envs/N"},
             {"python", ""},
             {"bin/python", ""},
             {"/python", "/"},
         }) {
        EXPECT_THAT(conda::env_dir_from_python_path(python), SucceedsWith(fs::path(folder))) << python;
    }
    // Neither has a file name to drop, so the result is an error and not the empty folder that a
    // bare "python" gives.
    for (const std::string python : {"", "/"}) {
        EXPECT_THAT(conda::env_dir_from_python_path(python),
                    FailsWith(IsError(AppError::Kind::Conda, "无法从 pythonPath 解析环境目录")))
            << python;
    }
}

TEST(ExportRules, PortableNamesAndPins) {
    // Spaces at the ends go and inner ones become underscores. The "e" is put before a digit that
    // the given name starts with: "3d_env" gets it, but "地3d" gives "3d", whose digit came first
    // only after the other character was dropped. If nothing remains, the name is orbiquill_env.
    for (const auto& [name, portable] : std::vector<std::pair<std::string, std::string>>{
             {"my env", "my_env"},
             {"3d_env", "e3d_env"},
             {" Lab-2 ", "Lab-2"},
             {"地形", "orbiquill_env"},
             {"", "orbiquill_env"},
             {"地3d", "3d"},
             {"a.b/c", "abc"},
         }) {
        EXPECT_EQ(conda::portable_env_name(name), portable) << name;
    }
    // Leading "python=" marks go, repeated ones too, then the first two pieces between dots are
    // kept. "3.11.9" gives 3 and 11, "3..7" gives 3 and an empty piece, hence "3.", and "3.12rc1"
    // has just two pieces and stays whole.
    for (const auto& [version, pin] : std::vector<std::pair<std::string, std::string>>{
             {"3.11.9", "3.11"},
             {"python=3.10.14", "3.10"},
             {"python=python= 3.12", "3.12"},
             {"3..7", "3."},
             {"3", "3"},
             {"3.12rc1", "3.12rc1"},
             {" ", ""},
         }) {
        EXPECT_EQ(conda::python_minor_pin(version), pin) << version;
    }
    // The version is trimmed and cut at the plus sign. The name decides the rest: numpy keeps
    // three parts, python goes down to major and minor.
    EXPECT_EQ(conda::portable_version_pin("numpy", " 1.26.4+mkl "), "1.26.4");
    EXPECT_EQ(conda::portable_version_pin("python", "3.11.9"), "3.11");
    EXPECT_EQ(conda::portable_version_pin("gdal", ""), "");
}

// An environment folder that the scan reads, as conda leaves it.
class ExportManifest : public Test {
protected:
    // Scans anew at each call, so a test may change the records and build again. ASSERT_ macros
    // can't be used in a function that returns a value, so a failed scan is thrown with its
    // message.
    conda::EnvManifest build() {
        const auto info = conda::scan_conda_environment(env.path());
        if (!info) throw std::runtime_error(info.error().fmt_display());
        return conda::build_export_manifest(*info);
    }

    // Files named by number, as the names and versions may hold anything.
    void record(std::string_view name, std::string_view version, const Json& patch = Json::object()) {
        // The count goes up before use, so the first file is record-1.json, and numpy and Numpy
        // get files of their own in one test.
        env.meta_file("record-" + std::to_string(++records_) + ".json",
                      conda_record(name, version, "0", {}, patch).dump());
    }

    static Json spec(std::string_view requested) { return {{"requested_spec", requested}}; }

    // Must stay ahead of env, whose initializer reads dir.path(): members are built in the order
    // of declaration and destroyed in reverse.
    TempDir dir;
    LogCapture log;
    CondaPrefix env{dir.path() / "envs/lab"};
    int records_ = 0;
};

// One record with a real request is enough to export the requested packages alone, which is why
// libzlib is missing from the result. vc14_runtime, a Windows runtime, is left out although it was
// requested.
TEST_F(ExportManifest, PrefersTheRequestedSpecs) {
    record("python", "3.11.9", spec("python=3.11"));
    record("numpy", "1.26.4+mkl", spec("numpy>=1.26"));
    record("libzlib", "1.3");
    record("vc14_runtime", "14.3", spec("vc14_runtime"));
    // Versions that only the spec gives: the record has none.
    record("gdal", "", {{"requested_spec", " GDAL >=3.8* "}, {"version", nullptr}});
    // A spec lends its version only to the package it names. "other" is not h3, and "shap" below
    // is shorter than shapely, so both are written without a version.
    record("h3", "", {{"requested_spec", "other>=1"}, {"version", nullptr}});
    record("shapely", "", {{"requested_spec", "shap"}, {"version", nullptr}});

    const auto manifest = build();
    EXPECT_TRUE(manifest.requested_only);
    // The request picks the package, but the installed version makes the pin: numpy was asked for
    // as >=1.26 and is written as 1.26.4. python comes first, the others follow by name.
    EXPECT_THAT(manifest.conda_dependencies,
                ElementsAre(EnvDependency{"python", "3.11"}, EnvDependency{"gdal", "3.8"}, EnvDependency{"h3", ""},
                            EnvDependency{"numpy", "1.26.4"}, EnvDependency{"shapely", ""}));
    EXPECT_EQ(manifest.python_version, "3.11");
    EXPECT_EQ(manifest.source_platform, "linux-64");
}

TEST_F(ExportManifest, FallsBackToSoftPinsOfWhatIsInstalled) {
    // "*", "NONE" and "__unknown__" count as no request, so nothing here was requested and the
    // installed set is used instead. ucrt drops out even so.
    record("python", "3.12.1", spec("*"));
    record("numpy", "1.26.4+mkl", spec("NONE"));
    record("Numpy", "1.0");
    record("ucrt", "10.0", spec("__unknown__"));
    // Being installed by pip is not enough to be listed: forge3d is taken, requests is not. The
    // +cpu label stays in the manifest and goes only when the pip line is rendered.
    env.dist_info("forge3d", "0.3+cpu", "lib/python3.12/site-packages")
        .dist_info("requests", "2.31", "lib/python3.12/site-packages");

    const auto manifest = build();
    EXPECT_FALSE(manifest.requested_only);
    // The scan lists "Numpy" before "numpy": the later one wins.
    EXPECT_THAT(manifest.conda_dependencies,
                ElementsAre(EnvDependency{"python", "3.12"}, EnvDependency{"numpy", "1.26.4"}));
    EXPECT_THAT(manifest.pip_dependencies, ElementsAre(EnvDependency{"forge3d", "0.3+cpu"}));
}

TEST_F(ExportManifest, KeepsOnlyTheTwoTrustedChannels) {
    // The pkgs/main address becomes "defaults" and the bioconda one is dropped. Neither record
    // names conda-forge, which is listed all the same.
    record("python", "3.11.9", {{"channel", "https://repo.anaconda.com/pkgs/main/linux-64"}});
    record("htslib", "1.19", {{"channel", "https://conda.anaconda.org/bioconda/linux-64"}});
    EXPECT_THAT(build().channels, ElementsAre("conda-forge", "defaults"));

    // With the python record gone nothing points to defaults any more, so conda-forge is left
    // alone.
    for (const auto& file : fs::directory_iterator(env.meta())) fs::remove(file);
    record("htslib", "1.19", {{"channel", "bioconda"}});
    EXPECT_THAT(build().channels, ElementsAre("conda-forge"));
}

TEST_F(ExportManifest, LeavesOutWhatCouldReadAsMoreThanAPin) {
    record("python", "3.11.9");
    record("numpy", "1.26.4");
    // Written as it is, this version would end its line and start a list item of its own, which a
    // solver would read as one more package.
    record("evil", "1.0\n  - https://example.invalid/x.conda");
    record("blank", "1.0 2.0");
    record("pkgfile", "1.0.tar.bz2");
    record("_libgcc_mutex", "0.1");
    record("Bad Name", "1.0");
    env.dist_info("forge3d", "0.3;rm", "lib/python3.11/site-packages");

    const auto manifest = build();
    EXPECT_THAT(manifest.conda_dependencies,
                ElementsAre(EnvDependency{"python", "3.11"}, EnvDependency{"numpy", "1.26.4"}));
    EXPECT_THAT(manifest.pip_dependencies, IsEmpty());
    // Five conda records and the pip package, whose version holds a semicolon, are skipped with
    // one line each: 5 + 1 = 6.
    EXPECT_EQ(log.count("[export_env][WARN] 已跳过无法安全写出的"), 6) << testing::PrintToString(log.lines());
}

// Versions as the file finally holds them: one a solver refuses leaves the name alone, with a line in the log.
TEST_F(ExportManifest, WritesOnlyCondaVersionsASolverReads) {
    const struct {
        std::string installed, written;  // written: the version after "=", empty for the name alone
        // Set where a version is refused. One that trimming empties, such as ",", also leaves the
        // bare name, but without a line in the log.
        bool logged;
    } cases[] = {
        {"1.26.4", "1.26.4", false},
        {"2025a", "2025a", false},
        {"2018.03.07", "2018.03.07", false},
        {"1.0_1-2", "1.0_1-2", false},
        {"1.26.*", "1.26.*", false},
        {"4.5.", "4.5", false},
        {"1.0.+abc", "1.0", false},
        {",", "", false},
        {"1..2", "", true},
        {".5", "", true},
        {"1._2", "", true},
        {"1.0=abc", "", true},
        {"1.0,2.0", "", true},
        {"1!2.0", "", true},
        {"1.0<2", "", true},
        {"=1.0", "", true},
    };
    record("python", "3.11.9");
    // All cases share one manifest, as each has its own package name, from v0 to v15.
    for (std::size_t i = 0; i < std::size(cases); ++i) record("v" + std::to_string(i), cases[i].installed);

    const auto manifest = build();
    const auto yaml = render_env_yaml(manifest, true);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [installed, written, logged] = cases[i];
        const auto name = "v" + std::to_string(i);
        SCOPED_TRACE(installed);
        EXPECT_THAT(manifest.conda_dependencies, Contains(EnvDependency{name, written}));
        // The line breaks on both sides pin the whole line, so v1 can't be satisfied by the line
        // of v10, nor a trimmed version by a longer one.
        EXPECT_THAT(yaml, HasSubstr("\n  - " + (written.empty() ? name : name + "=" + written) + "\n"));
        EXPECT_EQ(log.count("[export_env][WARN] 已去掉求解器无法识别的conda 版本，仅写出包名: \"" + name + "\""),
                  logged ? 1 : 0);
    }
    // Losing the version must not be reported as losing the package, which has a message of its
    // own.
    EXPECT_EQ(log.count("已跳过无法安全写出的"), 0U) << testing::PrintToString(log.lines());
}

// Environments that conda itself wrote keep every version as their records hold it.
TEST_F(ExportManifest, WritesTheVersionsOfPublishedRecordsAsTheyAre) {
    const fs::path published = fs::path(ORBIQUILL_TESTDATA_DIR) / "conda-meta";
    ASSERT_TRUE(has_shared_testdata(published));
    for (const auto* name : {"envpy313tosx_whl", "py36-osx-whl", "envpy37win"}) {
        SCOPED_TRACE(name);
        // Emptied first, so that records of the previous environment can't mix with the next ones.
        fs::remove_all(env.path());
        fs::create_directories(env.path());
        fs::copy(published / name, env.path(), fs::copy_options::recursive);
        put_file(env.path() / "bin/python", "");
        std::map<std::string, std::string> recorded;
        for (const auto& file : fs::directory_iterator(env.meta())) {
            if (file.path().extension() != ".json") continue;
            const auto each = Json::parse(file_content(file.path()));
            recorded[each.at("name")] = each.at("version");
        }

        const auto manifest = build();
        // Keeps the loop below from passing on an empty manifest. Two entries mean at least one
        // package besides python.
        EXPECT_THAT(manifest.conda_dependencies, SizeIs(Ge(2U)));
        for (const auto& [package, version] : manifest.conda_dependencies) {
            if (package == "python") {
                // python is pinned to major and minor, so it is compared with the manifest's own
                // field and not with the full version in its record.
                EXPECT_EQ(version, manifest.python_version);
            } else {
                EXPECT_EQ(version, recorded.at(package)) << package;
            }
        }
    }
    EXPECT_EQ(log.count("[export_env][WARN]"), 0U) << testing::PrintToString(log.lines());
}

// The public version is what the pip line carries: its local label goes before a damaged tail is trimmed, and one
// that is not a version under the package index's rules leaves the name alone.
TEST_F(ExportManifest, WritesOnlyPipVersionsAnIndexReads) {
    const struct {
        // kept is the manifest's version, still with its local label, and line is what the
        // rendered file holds. "2.1.0_+cu121" loses the underscore before its label and is kept as
        // 2.1.0+cu121, then written as torch==2.1.0.
        std::string distribution, installed, kept, line;
        bool logged;
    } cases[] = {
        {"forge3d", "0.3.+abc", "0.3+abc", "forge3d==0.3", false},
        {"torch", "2.1.0.+cpu", "2.1.0+cpu", "torch==2.1.0", false},
        {"torch", "2.1.0_+cu121", "2.1.0+cu121", "torch==2.1.0", false},
        {"torch", "2.1.0+cpu", "2.1.0+cpu", "torch==2.1.0", false},
        {"forge3d", "0.3.", "0.3", "forge3d==0.3", false},
        {"forge3d", "0.3-beta", "0.3-beta", "forge3d==0.3-beta", false},
        {"forge3d", "2.0rc1.post2.dev3", "2.0rc1.post2.dev3", "forge3d==2.0rc1.post2.dev3", false},
        {"forge3d", "V1.0.Post1", "V1.0.Post1", "forge3d==V1.0.Post1", false},
        {"forge3d", "1.0.x", "", "forge3d", true},
        {"forge3d", "1.0.x+cpu", "", "forge3d", true},
        {"forge3d", "latest", "", "forge3d", true},
        {"torch", "2.1..0", "", "torch", true},
    };
    record("python", "3.11.9");
    for (const auto& [distribution, installed, kept, line, logged] : cases) {
        SCOPED_TRACE(installed);
        // Leaves one distribution per case. The python record lies in conda-meta and outlives
        // this, and the cleared log makes the count below 0 or 1 for each case.
        fs::remove_all(env.path() / "lib");
        env.dist_info(distribution, installed);
        log.clear();

        const auto manifest = build();
        // The manifest calls the torch distribution pytorch, as conda does, and the pip line turns
        // it back into the index's name.
        const auto name = distribution == "torch" ? "pytorch" : distribution;
        EXPECT_THAT(manifest.pip_dependencies, ElementsAre(EnvDependency{name, kept}));
        EXPECT_THAT(render_env_yaml(manifest, true), EndsWith("  - pip:\n    - " + line + "\n"));
        EXPECT_EQ(log.count("[export_env][WARN] 已去掉求解器无法识别的pip 版本，仅写出包名: \"" + name + "\""),
                  logged ? 1 : 0)
            << testing::PrintToString(log.lines());
    }
}

TEST_F(ExportManifest, UnreadableRecordsAndAnUnknownPythonAreSkipped) {
    record("numpy", "1.26.4", spec("numpy"));
    // The first text lacks its closing brace, so gdal's request is lost with its record. The scan
    // goes on and numpy is still found.
    env.meta_file("broken.json", "{\"name\": \"gdal\", \"requested_spec\": \"gdal\"").meta_file("notes.JSON", "{}");
    // The request is a list where a string belongs, so it doesn't put h3 among the requested
    // packages.
    env.meta_file("spec-is-a-list.json", R"({"name": "h3", "requested_spec": ["h3"]})");

    const auto manifest = build();
    EXPECT_TRUE(manifest.requested_only);
    EXPECT_THAT(manifest.conda_dependencies, ElementsAre(EnvDependency{"numpy", "1.26.4"}));
    // Without a python record the version is an empty string, and the build still succeeds.
    EXPECT_EQ(manifest.python_version, "");
}

TEST_F(ExportManifest, NeverWaitsOnWhatLiesAtARecordsName) {
    record("numpy", "1.26.4", spec("numpy"));
    for (const auto& odd : odd_files()) {
        // Each odd entry is named like a record and removed before the next one, so a failure
        // points to a single kind. remove_all takes a folder as well as a file.
        const auto file = env.meta() / ("odd-" + odd.stem() + ".json");
        odd.plant(file);
        EXPECT_THAT(build().conda_dependencies, ElementsAre(EnvDependency{"numpy", "1.26.4"})) << odd;
        fs::remove_all(file);
    }
}

class EnvExport : public AppTest {
protected:
    // The members below are set up before this body runs, so lab's folder is known when the
    // records go in. python, numpy and forge3d reach the file, three packages in all. libzlib has
    // no request and is left out, yet the defaults channel it is given is among those expected.
    EnvExport() {
        start();
        lab.record(conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}))
            .record(conda_record("numpy", "1.26.4+mkl", "py311", {}, {{"requested_spec", "numpy>=1.26"}}))
            .record(
                conda_record("libzlib", "1.3", "0", {}, {{"channel", "https://repo.anaconda.com/pkgs/main/linux-64"}}))
            .record(conda_record("vc14_runtime", "14.3", "0", {}, {{"requested_spec", "vc14_runtime"}}))
            .dist_info("forge3d", "0.3");
    }

    // merge_patch replaces or adds fields, and removes a key whose value in extra is null, so a
    // null in extra never reaches the command.
    Reply export_env(const Json& extra = Json::object()) {
        Json payload{{"envName", "lab"}, {"pythonPath", display(lab.path() / "bin/python")}};
        payload.merge_patch(extra);
        return invoke("export_conda_environment_cmd", {{"payload", payload}});
    }

    const fs::path downloads = home.path() / "Downloads";
    CondaPrefix lab{home.data_root() / "envs/lab"};
};

TEST_F(EnvExport, WritesThePortableFileToTheOutputPath) {
    const auto out = home.path() / "new/folder/lab.yml";
    // The path is trimmed, its missing folders are made, and it outranks saveToDownloads, so
    // Downloads is not even created.
    const auto result = export_env({{"outputPath", " " + out.string() + " "}, {"saveToDownloads", true}});
    ASSERT_THAT(result, Succeeds());

    const auto golden = file_content(sample_path("lab.environment.yml"));
    EXPECT_EQ(file_content(out), golden);
    EXPECT_EQ(json::to_compact(*result), json::to_compact(Json{{"yaml", golden},
                                                               {"envName", "lab"},
                                                               {"sourcePlatform", "linux-64"},
                                                               {"packageCount", 3},
                                                               {"channels", {"conda-forge", "defaults"}},
                                                               {"requestedOnly", true},
                                                               {"outputPath", out.string()},
                                                               {"suggestedFilename", "lab.environment.yml"}}));
    EXPECT_THAT(opener->calls, ElementsAre("reveal " + out.string()));
    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_EQ(log.count("[export_env][INFO] 已导出可移植环境 name=lab packages=3 requested_only=true "
                        "platform=linux-64 out=Some(\"" +
                        out.string() + "\")"),
              1);

    // An existing file is replaced.
    put_file(out, "old");
    ASSERT_THAT(export_env({{"outputPath", out.string()}}), Succeeds());
    EXPECT_EQ(file_content(out), golden);
}

TEST_F(EnvExport, DownloadsTakesTheNextFreeNameAndNoTargetWritesNothing) {
    ASSERT_THAT(export_env({{"saveToDownloads", true}}), Succeeds());
    // A blank outputPath counts as none, so this export goes to Downloads too. The first name is
    // taken, so the file gets the suffix -2, while the suggested name stays without it.
    const auto second = export_env({{"saveToDownloads", true}, {"outputPath", "  "}});
    ASSERT_THAT(second, Succeeds());
    EXPECT_EQ(second->at("outputPath"), (downloads / "lab.environment-2.yml").string());
    EXPECT_EQ(second->at("suggestedFilename"), "lab.environment.yml");
    EXPECT_EQ(file_content(downloads / "lab.environment-2.yml"), file_content(downloads / "lab.environment.yml"));
    opener->calls.clear();

    // export_env drops the null, so the payload names no target. The reply still carries the YAML,
    // its path is null, and Downloads holds just the two files from above.
    const auto text_only = export_env({{"saveToDownloads", nullptr}});
    ASSERT_THAT(text_only, Succeeds());
    EXPECT_TRUE(text_only->at("outputPath").is_null());
    EXPECT_EQ(text_only->at("yaml"), file_content(sample_path("lab.environment.yml")));
    EXPECT_THAT(opener->calls, IsEmpty());
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), {}), 2);
    EXPECT_EQ(log.count("out=None"), 1);
}

TEST_F(EnvExport, AFailedWriteIsAnIoErrorAndAFailedRevealIsIgnored) {
    // Stays set for the whole test, but only the last export gets as far as a reveal.
    opener->failure = "no file manager";
    // A plain file where a folder is needed makes creating the folder fail. taken.yml below is a
    // folder where the file should go, so there the write itself fails, and the message names the
    // file instead.
    put_file(home.path() / "blocker", "");
    EXPECT_THAT(export_env({{"outputPath", (home.path() / "blocker/lab.yml").string()}}),
                FailsWith(IsJson(HasSubstr("无法创建导出目录 " + (home.path() / "blocker").string()))));
    fs::create_directories(home.path() / "taken.yml");
    EXPECT_THAT(export_env({{"outputPath", (home.path() / "taken.yml").string()}}),
                FailsWith(IsJson(HasSubstr("写入 environment.yml 失败 " + (home.path() / "taken.yml").string()))));
    EXPECT_THAT(export_env({{"saveToDownloads", true}}), Succeeds());
}

TEST_F(EnvExport, ReadsTheArrayFormAndRefusesBeforeScanning) {
    const auto python = display(lab.path() / "bin/python");
    // By position the fields are envName, pythonPath, outputPath and saveToDownloads. The last may
    // be missing, but the third has to be there, if only as null.
    EXPECT_THAT(invoke("export_conda_environment_cmd", {{"payload", {"lab", python, nullptr}}}), Succeeds());
    EXPECT_THAT(invoke("export_conda_environment_cmd", {{"payload", {"lab", python, nullptr, false}}}), Succeeds());
    EXPECT_THAT(invoke("export_conda_environment_cmd", {{"payload", {"lab", python}}}), Not(Succeeds()));
    fs::remove_all(lab.meta());
    EXPECT_THAT(export_env(), FailsWith(IsJson(HasSubstr("缺少 conda-meta 目录"))));
}

}  // namespace
}  // namespace orbiquill::test
