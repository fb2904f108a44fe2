// Exported environment files read by another program's YAML reader, then imported again by this one.
#include <regex>

#include "features/environments/lifecycle_fixture.h"
#include "features/environments/yaml_reader.h"
#include "support/conda_prefix.h"

namespace orbiquill::test {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

// What a solver takes for a version: no separator at either end, none twice, no local label.
const std::regex kVersion("[0-9A-Za-z]+([._-][0-9A-Za-z]+)*");

// A conda record as left by a user's request. An empty version is patched to null, so the export
// has only the requested spec to go by: "speconly 4.5.*" has to give speconly=4.5, and a bare
// "yes" just the name.
Json requested(std::string_view name, std::string_view version, std::string_view spec) {
    Json patch{{"requested_spec", spec}};
    if (version.empty()) patch["version"] = nullptr;
    return conda_record(name, version, "0", {}, patch);
}

// One environment and the entries its export must hold. The expected lists are in output order:
// python first, the other conda packages by name, then pip if there are pip entries, which are
// sorted by name as well.
struct ExportCase {
    // Serves as folder name, as the name in the exported file and as the end of the import's task
    // id.
    std::string env_name;
    std::vector<Json> records;
    std::vector<std::pair<std::string, std::string>> pip_installed;  // distribution and version in site-packages
    Texts conda_entries;                                             // as the reader gives them
    Texts pip_entries;
};

class PortableFiles : public LifecycleTest {
protected:
    // Builds the environment by hand from conda records and dist-info folders, with no solver
    // involved, and returns the YAML that the export command gives for it. It throws on failure
    // because gtest's fatal assertions cannot be used in a function that returns a value.
    std::string export_file(const ExportCase& each) {
        const CondaPrefix env(envs / each.env_name);
        for (const auto& record : each.records) env.record(record);
        for (const auto& [name, version] : each.pip_installed) env.dist_info(name, version);
        const auto exported =
            invoke("export_conda_environment_cmd",
                   {{"payload", {{"envName", each.env_name}, {"pythonPath", display(env.path() / "bin/python")}}}});
        if (!exported) throw std::runtime_error(exported.error().dump());
        return exported->at("yaml");
    }
};

TEST_F(PortableFiles, ReadAsStringsAndPinsByAYamlReaderAndImportedAsBefore) {
    // The index offers only these plain versions, so the import below can succeed only if labels
    // such as +cpu are gone from the pins.
    index.package("forge3d", "0.3");
    index.package("torch", "2.1.0");
    const auto python = requested("python", "3.11.9", "python=3.11");
    // The first case has names that YAML would read as a boolean, null or number if they stood
    // unquoted. A version comes from the record or, failing that, from the spec: "0x10>=2" gives
    // 0x10=2, "null *" only null. Installed "2.1.0+cu121" becomes 2.1.0, while a version that
    // cannot be used, such as "1..2" or "1.0.x", leaves the name alone.
    const std::vector<ExportCase> cases{
        {.env_name = "keywords",
         .records = {python, requested("yes", "", "yes"), requested("true", "1.0", "true"), requested("on", "", "on"),
                     requested("null", "", "null *"), requested("1.0", "", "1.0"), requested("0x10", "", "0x10>=2"),
                     requested("off", "3.1", "off")},
         .conda_entries = {"python=3.11", "0x10=2", "1.0", "null", "off=3.1", "on", "true=1.0", "yes"}},
        // Specs cut at a constraint, and a record whose version is only a separator.
        {.env_name = "damaged",
         .records = {python, requested("speconly", "", "speconly 4.5.*"),
                     requested("specrange", "", "specrange>=1.2,<2"), requested("comma", ",", "comma")},
         .conda_entries = {"python=3.11", "comma", "speconly=4.5", "specrange=1.2"}},
        {.env_name = "cpu",
         .records = {python, requested("numpy", "1.26.4", "numpy")},
         .pip_installed = {{"torch", "2.1.0+cpu"}, {"forge3d", "0.3+cpu"}},
         .conda_entries = {"python=3.11", "numpy=1.26.4", "pip"},
         .pip_entries = {"forge3d==0.3", "torch==2.1.0"}},
        {.env_name = "cuda",
         .records = {python},
         .pip_installed = {{"torch", "2.1.0+cu121"}},
         .conda_entries = {"python=3.11", "pip"},
         .pip_entries = {"torch==2.1.0"}},
        // A separator before the local label, and versions that no solver or index reads: the name alone.
        {.env_name = "dotted",
         .records = {python},
         .pip_installed = {{"torch", "2.1.0.+cpu"}, {"forge3d", "0.3-+cpu"}},
         .conda_entries = {"python=3.11", "pip"},
         .pip_entries = {"forge3d==0.3", "torch==2.1.0"}},
        {.env_name = "unsolvable",
         .records = {python, requested("split", "1..2", "split"), requested("built", "1.0=abc", "built"),
                     requested("lead", ".5", "lead")},
         .pip_installed = {{"forge3d", "1.0.x"}},
         .conda_entries = {"python=3.11", "built", "lead", "split", "pip"},
         .pip_entries = {"forge3d"}},
    };

    for (const auto& each : cases) {
        SCOPED_TRACE(each.env_name);
        const auto yaml = export_file(each);
        const auto document = YAML::Load(yaml);
        // Checked apart from the value, because as<std::string>() also returns the text of an
        // unquoted number or boolean and would hide a missing quote.
        EXPECT_TRUE(reads_as_string(document["name"]));
        EXPECT_EQ(document["name"].as<std::string>(), each.env_name);
        Texts conda;
        Texts pip;
        for (const auto& item : document["dependencies"]) {
            // The dependencies are plain strings except for one map, whose "pip" key holds the pip
            // requirements.
            if (item.IsMap()) {
                for (const auto& entry : item["pip"]) {
                    EXPECT_TRUE(reads_as_string(entry)) << entry.as<std::string>();
                    pip.push_back(entry.as<std::string>());
                }
                continue;
            }
            EXPECT_TRUE(reads_as_string(item)) << item.as<std::string>();
            conda.push_back(item.as<std::string>());
        }
        // Whole lists are compared, so order, extra entries and duplicates count too.
        EXPECT_EQ(conda, each.conda_entries);
        EXPECT_EQ(pip, each.pip_entries);
        for (const auto& entry : conda) {
            const auto pin = entry.find('=');
            // An entry without a pin passes. Otherwise all that follows the first '=' must be a
            // version; for "1.0=abc" the second '=' would fail the pattern, as it is no allowed
            // separator.
            EXPECT_TRUE(pin == std::string::npos || std::regex_match(entry.substr(pin + 1), kVersion)) << entry;
        }
        for (const auto& entry : pip) {
            const auto pin = entry.find("==");
            // Without a pin, find gives npos and substr the whole entry, so bare names are checked
            // as well. The index knows the package as torch.
            EXPECT_NE(entry.substr(0, pin), "pytorch");
            EXPECT_TRUE(pin == std::string::npos || std::regex_match(entry.substr(pin + 2), kVersion)) << entry;
        }

        // The same file, imported in the environment's place.
        fs::remove_all(envs / each.env_name);
        // The import is given no name of its own, so the task id shows that the name was read back
        // from the YAML.
        const auto task = "import-conda-env-" + each.env_name;
        ASSERT_THAT(invoke("import_conda_environment_cmd", {{"payload", {{"volumeName", "/"}, {"yamlText", yaml}}}}),
                    Succeeds());
        // Files may be looked at only after this event, as the import runs on after the command
        // has returned.
        const auto finished = await_event("conda-create-finished", task);
        EXPECT_EQ(finished.at("status"), "finished") << finished.dump();
        const auto installed = names_in(envs / each.env_name / "conda-meta");
        for (const auto& entry : conda) {
            // Record files start with the package name and a hyphen, so "numpy=1.26.4" is looked
            // up as "numpy-"; the version is left open.
            EXPECT_THAT(installed, Contains(StartsWith(entry.substr(0, entry.find('=')) + "-"))) << entry;
        }
        // The path is fixed to python3.11 because every case pins that version.
        const auto site_packages = envs / each.env_name / "lib/python3.11/site-packages";
        for (const auto& entry : pip) {
            const auto pin = entry.find("==");
            // A bare name leaves the version to the index, so only the start of the folder name
            // can be expected.
            if (pin == std::string::npos) {
                EXPECT_THAT(names_in(site_packages), Contains(StartsWith(entry + "-"))) << entry;
                continue;
            }
            // "torch==2.1.0" must have left torch-2.1.0.dist-info.
            const auto dist_info = entry.substr(0, pin) + "-" + entry.substr(pin + 2) + ".dist-info";
            EXPECT_TRUE(fs::exists(site_packages / dist_info)) << dist_info;
        }
    }
}

// A file of an earlier export, which named PyTorch as the catalogue does and kept its local label.
TEST_F(PortableFiles, AFileExportedBeforeWithPytorchStillInstallsTorch) {
    // Only the plain torch version is on offer, so the old entry pytorch==2.1.0+cpu cannot be met
    // as it is written.
    index.package("torch", "2.1.0");
    const std::string yaml =
        "# generated-by: Orbiquill export-format=2\n"
        "name: older\n"
        "channels:\n  - conda-forge\n"
        "dependencies:\n  - python=3.11\n  - pip\n  - pip:\n    - pytorch==2.1.0+cpu\n";
    ASSERT_THAT(invoke("import_conda_environment_cmd", {{"payload", {{"volumeName", "/"}, {"yamlText", yaml}}}}),
                Succeeds());
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-older").at("status"), "finished");
    // The last python call is the pip install of this import. Its arguments show that both the
    // name and the label were translated before pip saw them.
    const auto args = tools.calls("python").back().args;
    EXPECT_THAT(args, AllOf(Contains("torch==2.1.0"), Not(Contains(HasSubstr("pytorch")))));
    EXPECT_TRUE(fs::exists(envs / "older/lib/python3.11/site-packages/torch-2.1.0.dist-info"));
}

}  // namespace
}  // namespace orbiquill::test
