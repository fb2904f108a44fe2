// Environments laid out from records that conda itself wrote (the shared test data), and conda's own broken ones.
#include <fmt/format.h>

#include <map>

#include "features/discovery/detect_conda_env.h"
#include "features/discovery/site_packages.h"
#include "support/printers.h"
#include "support/samples.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const fs::path kRecords = fs::path(ORBIQUILL_TESTDATA_DIR) / "conda-meta";

// Each test works on its own temporary home and folder, so the shared records are read and copied
// but not written to. Tests that scan go through lay_out; the others read kRecords directly.
class RealRecords : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so absent test data gives one
    // clear failure instead of a filesystem exception from the copy.
    void SetUp() override { ASSERT_TRUE(has_shared_testdata(kRecords)); }

    // A copy of the published folder as an environment of envs, given an interpreter.
    fs::path lay_out(const fs::path& source) const {
        // The last part of the source path becomes the folder under envs, and the scan reports
        // that as the environment's name: envpy313tosx_whl stays envpy313tosx_whl.
        const auto prefix = dir.path() / "envs" / source.filename();
        fs::create_directories(prefix);
        fs::copy(source, prefix, fs::copy_options::recursive);
        // The interpreter is an empty file that could not be run, so a version such as 3.13.2 has
        // to come from the records.
        put_file(prefix / "bin/python", "");
        return prefix;
    }

    // ASSERT macros need a function that returns void, so a failed scan is thrown instead;
    // GoogleTest reports the exception with the error's text.
    conda::CondaEnvironmentInfo scan(const fs::path& source) const {
        auto env = conda::scan_conda_environment(lay_out(source));
        if (!env) throw std::runtime_error(env.error().fmt_debug());
        return *env;
    }

    TempHome home;
    TempDir dir;
};

// Mirrors the shortening of channels that the scan is expected to do: an address on
// repo.anaconda.com becomes "defaults", one that contains conda-forge becomes "conda-forge", and
// other text passes through unchanged.
std::string expected_channel(const std::string& recorded) {
    if (recorded.find("repo.anaconda.com") != std::string::npos) return "defaults";
    if (recorded.find("conda-forge") != std::string::npos) return "conda-forge";
    return recorded;
}

TEST_F(RealRecords, EveryPublishedRecordIsReadAsItsFileHoldsIt) {
    for (const auto* name : {"envpy313tosx_whl", "py36-osx-whl", "envpy37win"}) {
        const auto source = kRecords / name;
        const auto env = scan(source);
        // The map points into env.packages, so env has to stay alive and unchanged while it is
        // used. Two packages of one name would share an entry; the count after the loop still
        // tells them apart.
        std::map<std::string, const conda::CondaPackageInfo*> scanned;
        for (const auto& package : env.packages) scanned[package.name] = &package;

        std::size_t records = 0;
        for (const auto& entry : fs::directory_iterator(source / "conda-meta")) {
            if (entry.path().extension() != ".json") continue;
            ++records;
            const auto record = Json::parse(file_content(entry.path()));
            const auto package_name = record.at("name").get<std::string>();
            // Checked before the lookup below because operator[] on an unknown name would insert a
            // null pointer, which is then dereferenced.
            ASSERT_TRUE(scanned.contains(package_name)) << name << " " << package_name;
            const auto& package = *scanned[package_name];
            EXPECT_EQ(package.version, record.at("version").get<std::string>()) << package_name;
            EXPECT_EQ(package.build, record.at("build").get<std::string>()) << package_name;
            EXPECT_EQ(package.channel, expected_channel(record.at("channel").get<std::string>())) << package_name;
            // Size and licence are optional in a record: without them the package must hold 0 and
            // an empty string.
            EXPECT_EQ(package.size_bytes, record.value("size", 0.0)) << package_name;
            EXPECT_EQ(package.license, record.value("license", "")) << package_name;
            EXPECT_THAT(package.files, IsEmpty()) << package_name;  // the record lists its files: they stay there
            EXPECT_EQ(package.depends.size(), record.value("depends", Json::array()).size()) << package_name;
        }
        // pip's own dist-info folders are read but not listed: the catalogue does not mark them pip-only.
        EXPECT_EQ(env.packages.size(), records) << name;
        EXPECT_EQ(env.history_transactions.size(), 1U) << name;
        EXPECT_EQ(env.history_transactions[0].action, "create") << name;
    }
}

TEST_F(RealRecords, TheNewestEnvironmentInDetail) {
    const auto env = scan(kRecords / "envpy313tosx_whl");
    EXPECT_EQ(env.python_version, "3.13.2");
    EXPECT_EQ(env.name, "envpy313tosx_whl");
    const auto python = std::find_if(env.packages.begin(), env.packages.end(),
                                     [](const auto& package) { return package.name == "python"; });
    ASSERT_NE(python, env.packages.end());
    EXPECT_THAT(python->files, IsEmpty());  // its record lists 1,875 files
    // The reverse of depends: python is needed by pip, so pip is listed here.
    EXPECT_THAT(python->required_by, ElementsAre("pip"));
    // A spec is kept whole, with the channel and platform in front of "::", not cut down to the
    // package name.
    EXPECT_EQ(env.history_transactions[0].specs.front(), "conda-forge/noarch::pip-25.0.1-pyh145f28c_0");

    const auto dist = kRecords / "envpy313tosx_whl/lib/python3.13t/site-packages/imagesize-1.4.1.dist-info";
    // The name keeps the spelling of the metadata: PyDispatcher in the second check is not lowered
    // to pydispatcher.
    EXPECT_EQ(conda::read_dist_metadata(dist), (conda::DistMetadata{"imagesize", "1.4.1"}));
    const auto older = kRecords / "py36-osx-whl/lib/python3.6/site-packages/PyDispatcher-2.0.5.dist-info";
    EXPECT_EQ(conda::read_dist_metadata(older), (conda::DistMetadata{"PyDispatcher", "2.0.5"}));
}

TEST_F(RealRecords, PublishedHistoriesGiveEveryRevision) {
    const std::vector<std::pair<std::string, std::size_t>> histories = {
        {"misc/conda-tests", 6}, {"misc/mamba-history-parse", 8}, {"misc/mamba-history-parse_metadata", 1}};
    for (const auto& [folder, revisions] : histories) {
        const auto transactions = conda::parse_history(file_content(kRecords / folder / "conda-meta/history"));
        ASSERT_EQ(transactions.size(), revisions) << folder;
        for (std::size_t i = 0; i < transactions.size(); ++i) {
            // Revisions count from 1 in the order of the file, so the six of misc/conda-tests are
            // numbered 1 to 6.
            EXPECT_EQ(transactions[i].revision, i + 1) << folder;
            EXPECT_FALSE(transactions[i].date.empty()) << folder;
        }
    }
    const auto micromamba =
        conda::parse_history(file_content(kRecords / "misc/mamba-history-parse_metadata/conda-meta/history"));
    EXPECT_EQ(micromamba[0].action, "create");
}

TEST_F(RealRecords, BrokenRecordsAreLeftOutWithoutFailingTheScan) {
    // Pairs a folder with the names that must survive it. An empty list still demands a scan that
    // succeeds, since scan throws on an error.
    const std::vector<std::pair<std::string, std::vector<std::string>>> broken = {
        {"dot_underscore", {"valid"}},  // the AppleDouble ._ file beside it is not a record
        {"json", {}},
        {"unicode", {}},
    };
    for (const auto& [folder, names] : broken) {
        const auto env = scan(kRecords / "misc/conda-corrupt" / folder);
        std::vector<std::string> found;
        for (const auto& package : env.packages) found.push_back(package.name);
        EXPECT_EQ(found, names) << folder;
        // bin/python exists in these copies too, but no readable python record gives a version.
        EXPECT_EQ(env.python_version, "unknown") << folder;
    }
    // Parsing the one good record without a scan shows that the channel is already shortened at
    // this step, and that lists and texts without content come back empty rather than as an error.
    const auto valid =
        conda::parse_conda_meta_package(kRecords / "misc/conda-corrupt/dot_underscore/conda-meta/valid-1.0-0.json");
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->channel, "defaults");
    EXPECT_THAT(valid->files, IsEmpty());
    EXPECT_THAT(valid->depends, IsEmpty());
    EXPECT_EQ(valid->url, "");
}

}  // namespace
}  // namespace orbiquill::test
