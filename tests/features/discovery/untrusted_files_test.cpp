// Environments on disks that others fill: whatever lies at the name of a record, a history or a distribution's
// metadata, the scan neither waits on it nor reads it without end, and lists the rest.
#include "features/discovery/conda_scan_cache.h"
#include "features/discovery/detect_conda_env.h"
#include "features/discovery/site_packages.h"
#include "support/conda_prefix.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using conda::kMaxEnvironmentFileBytes;
using testing::Contains;
using testing::Field;
using testing::IsEmpty;
using testing::SizeIs;

const std::string kHistory =
    "==> 2024-05-01 08:03:09 <==\n# cmd: micromamba create -p lab\n+conda-forge::numpy-1.26.4\n";
// Forge3D is a name the catalogue knows, so this text adds a package to a scan where imagesize
// would not.
const std::string kMetadata = "Metadata-Version: 2.1\nName: Forge3D\nVersion: 0.9\n";

// Runs each test once for every kind of odd file. The test plants it where the scan looks for an
// ordinary file and checks that the rest of the environment still comes through.
class UntrustedEnvironment : public testing::TestWithParam<OddFile> {
protected:
    // numpy has a conda record, while imagesize has just a dist-info folder and is not in the
    // catalogue. A scan therefore lists numpy alone.
    UntrustedEnvironment() { lab.package("numpy", "1.26.4").dist_info("imagesize", "1.4.1"); }

    std::vector<std::string> package_names() const {
        const auto env = conda::scan_conda_environment(lab.path());
        // Throws so that a failed scan ends the test with its own error and is not mistaken for an
        // empty package list.
        if (!env) throw std::runtime_error(env.error().fmt_debug());
        std::vector<std::string> names;
        for (const auto& package : env->packages) names.push_back(package.name);
        return names;
    }

    // Whether the scan said in the log that it skipped the file.
    bool logged_skip(const fs::path& file) const { return log.count("跳过文件 " + file.string() + ": ") > 0; }

    // The order counts: lab is created inside dir, and site is derived from lab.
    TempDir dir;
    const CondaPrefix lab{dir.path() / "envs/lab"};
    const fs::path site = lab.path() / "lib/python3.11/site-packages";
    LogCapture log;
};

TEST_P(UntrustedEnvironment, ARecordIsSkippedAndTheOthersListed) {
    const auto record = lab.meta() / "odd-1.0-0.json";
    GetParam().plant(record);
    EXPECT_THAT(package_names(), testing::ElementsAre("numpy"));
    EXPECT_TRUE(logged_skip(record));
}

TEST_P(UntrustedEnvironment, AHistoryCountsAsNone) {
    const auto history = lab.meta() / "history";
    GetParam().plant(history);
    const auto env = conda::scan_conda_environment(lab.path());
    ASSERT_THAT(env, Succeeds());
    EXPECT_THAT(env->history_transactions, IsEmpty());
    EXPECT_THAT(env->packages, Contains(Field(&conda::CondaPackageInfo::name, "numpy")));
    // The revalidation's fingerprint sees no history either, rather than an environment it cannot read.
    const auto fingerprint = conda::fingerprint_environment(lab.path());
    ASSERT_THAT(fingerprint, Succeeds());
    // Here -1 stands for no history; a length of 0 would mean an empty file.
    EXPECT_EQ(fingerprint->history_len, -1);
    // A dangling link counts as a history that does not exist, so nothing is logged. For a record
    // or a METADATA file the same link is logged as skipped.
    EXPECT_EQ(logged_skip(history), GetParam().kind != "dangling link");
}

TEST_P(UntrustedEnvironment, DistributionMetadataFallsBackToPkgInfo) {
    const auto folder = site / "forge3d-0.9.dist-info";
    GetParam().plant(folder / "METADATA");
    // Without PKG-INFO there is nothing to fall back to, which shows that the odd file yields no
    // data of its own.
    EXPECT_EQ(conda::read_dist_metadata(folder), std::nullopt);
    put_file(folder / "PKG-INFO", kMetadata);
    EXPECT_EQ(conda::read_dist_metadata(folder), (conda::DistMetadata{"Forge3D", "0.9"}));
    EXPECT_TRUE(logged_skip(folder / "METADATA"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UntrustedEnvironment, testing::ValuesIn(odd_files()), odd_file_name);

class EnvironmentFileCap : public testing::Test {
protected:
    TempDir dir;
    const CondaPrefix lab{dir.path() / "envs/lab"};
    LogCapture log;
};

// A file of exactly the cap is read; one byte more, known from its size, is skipped unread.
TEST_F(EnvironmentFileCap, IsReadUpToItsCapExactly) {
    const auto record = conda_record("numpy", "1.26.4").dump();
    put_padded_file(lab.meta() / "numpy-1.26.4-0.json", record, kMaxEnvironmentFileBytes);
    // Newlines as padding add nothing but empty lines, so the file reaches the cap without a
    // change in what it says.
    put_padded_file(lab.meta() / "history", kHistory, kMaxEnvironmentFileBytes, '\n');
    put_padded_file(lab.path() / "lib/python3.11/site-packages/forge3d-0.9.dist-info/METADATA", kMetadata,
                    kMaxEnvironmentFileBytes, '\n');
    auto env = conda::scan_conda_environment(lab.path());
    ASSERT_THAT(env, Succeeds());
    // numpy comes from its record, forge3d from its metadata.
    EXPECT_THAT(env->packages, SizeIs(2));
    EXPECT_THAT(env->history_transactions, SizeIs(1));
    EXPECT_EQ(log.count("跳过文件"), 0u);

    for (const auto& file : {lab.meta() / "numpy-1.26.4-0.json", lab.meta() / "history",
                             lab.path() / "lib/python3.11/site-packages/forge3d-0.9.dist-info/METADATA"}) {
        // Growing a file adds a zero byte at its end and leaves the earlier text in place, so the
        // size is what changes the outcome.
        fs::resize_file(file, kMaxEnvironmentFileBytes + 1);
    }
    env = conda::scan_conda_environment(lab.path());
    ASSERT_THAT(env, Succeeds());
    EXPECT_THAT(env->packages, IsEmpty());
    EXPECT_THAT(env->history_transactions, IsEmpty());
    // One line for each of the three files, counted before the fingerprint below looks at the
    // history again.
    EXPECT_EQ(log.count("larger than the limit"), 3u);
    EXPECT_EQ(conda::fingerprint_environment(lab.path())->history_len, -1);
}

}  // namespace
}  // namespace orbiquill::test
