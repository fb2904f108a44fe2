/*
 * Checks the deep scan of a single conda environment, which joins the records in conda-meta, the
 * packages in site-packages, the history file and the folder's size into one description. The
 * first tests build small environments on disk and scan them whole. The later ones call the parts
 * directly: the parser for a record, the parser for the history, the time format and the test for
 * a sandbox location.
 */
#include "features/discovery/detect_conda_env.h"

#include <fmt/format.h>

#include "support/conda_prefix.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using conda::CondaPackageInfo;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;

// Keeps the order of the list, so that the expectations also check how the scan sorts it.
std::vector<std::string> names_of(const std::vector<CondaPackageInfo>& packages) {
    std::vector<std::string> names;
    for (const auto& package : packages) names.push_back(package.name);
    return names;
}

// Returns a reference into the list it is given, so the list must outlive it. A missing package
// throws with its name and ends the test, where a fallback value would only fail later and say
// less.
const CondaPackageInfo& named(const std::vector<CondaPackageInfo>& packages, std::string_view name) {
    for (const auto& package : packages) {
        if (package.name == name) return package;
    }
    throw std::runtime_error("no package " + std::string(name));
}

// The environments are built in dir, away from the data root that belongs to home, so the scan
// places them as local and not in the sandbox.
class DeepScanTest : public testing::Test {
protected:
    TempHome home;
    TempDir dir;
};

TEST_F(DeepScanTest, DescribesAnEnvironmentFromItsRecordsSitePackagesAndHistory) {
    const CondaPrefix lab(dir.path() / "envs/lab");
    // The records hold awkward input on purpose: a size given as text with a plus sign, numpy
    // named twice by scipy, scipy depending on itself, and libblas, which is not installed. Of the
    // three dist-info folders, numpy repeats a record, Forge3D is new, and imagesize does not
    // appear in the result.
    lab.record(conda_record("python", "3.11.9", "h_0_cpython", {}, {{"size", "+2048"}}))
        .package("numpy", "1.26.4", {"python >=3.11,<3.12", "libblas"})
        .package("scipy", "1.13.0", {"numpy>=1.20", "numpy", "python", "scipy"})
        .package("Pillow", "10.0", {"numpy"})
        .package("pytorch-cuda", "12.4")
        .package("cpuonly", "2.0")
        .dist_info("Forge3D", "0.9")
        .dist_info("imagesize", "1.4.1")
        .dist_info("numpy", "1.26.4")
        .history(
            "==> 2024-05-01 08:03:09 <==\n# cmd: micromamba create -p lab\n+conda-forge::python-3.11.9\n"
            "+conda-forge::numpy-1.26.4\n\n==> 2024-06-01 00:00:00 <==\r\n# cmd: micromamba install scipy\r\n"
            "-conda-forge::numpy-1.26.3\r\n++conda-forge::numpy-1.26.4\r\n");

    const auto env = conda::scan_conda_environment(lab.path());
    ASSERT_THAT(env, Succeeds());
    EXPECT_EQ(env->name, "lab");
    EXPECT_FALSE(env->is_base);
    // The path is reported below the canonical folder, so links in the way to the temporary folder
    // are resolved.
    EXPECT_EQ(env->python_path, display(fs::canonical(lab.path()) / "bin/python"));
    EXPECT_EQ(env->python_version, "3.11.9");
    // Byte order: capitals first; the placeholder and the pip-only package take their places by name.
    EXPECT_THAT(names_of(env->packages),
                ElementsAre("Pillow", "cpuonly", "forge3d", "numpy", "python", "pytorch", "pytorch-cuda", "scipy"));
    // Six records, forge3d from site-packages and the placeholder for pytorch make eight. The
    // second numpy is merged with its record.
    EXPECT_EQ(env->package_count, 8U);

    const auto& numpy = named(env->packages, "numpy");
    // The reverse of the dependencies: scipy names numpy twice but is listed once, and version
    // limits, with or without a space before them, are cut off to get the name.
    EXPECT_THAT(numpy.required_by, ElementsAre("Pillow", "scipy"));
    EXPECT_EQ(numpy.channel, "conda-forge");
    EXPECT_EQ(numpy.size_bytes, 1000);
    EXPECT_THAT(named(env->packages, "python").required_by, ElementsAre("numpy", "scipy"));
    EXPECT_EQ(named(env->packages, "python").size_bytes, 2048);
    // A package's dependency on itself is not counted.
    EXPECT_THAT(named(env->packages, "scipy").required_by, IsEmpty());

    // No record describes pytorch itself, but packages that go with it are installed. The scan
    // adds an entry marked "incomplete" and without a version, so that the gap shows in the list.
    const auto& placeholder = named(env->packages, "pytorch");
    EXPECT_EQ(placeholder, (CondaPackageInfo{.name = "pytorch", .build = "incomplete", .channel = "pytorch"}));
    EXPECT_EQ(named(env->packages, "forge3d"),
              (CondaPackageInfo{.name = "forge3d", .version = "0.9", .channel = "pypi"}));

    ASSERT_EQ(env->history_transactions.size(), 2U);
    EXPECT_EQ(env->history_transactions[0],
              (conda::CondaHistoryTransaction{1,
                                              "2024-05-01 08:03:09",
                                              "create",
                                              "micromamba create -p lab",
                                              {"conda-forge::python-3.11.9", "conda-forge::numpy-1.26.4"}}));
    // This part of the history uses CRLF line ends. It both adds and removes, which makes it an
    // update although its command says install. Added specs come before removed ones, whatever
    // their order in the file, and the doubled plus sign is stripped in full.
    EXPECT_EQ(env->history_transactions[1],
              (conda::CondaHistoryTransaction{2,
                                              "2024-06-01 00:00:00",
                                              "update",
                                              "micromamba install scipy",
                                              {"conda-forge::numpy-1.26.4", "conda-forge::numpy-1.26.3"}}));
    EXPECT_EQ(env->location_kind, conda::kLocationLocal);
    // Twenty characters is the length of a time such as "2024-03-05T07:08:09Z".
    EXPECT_EQ(env->created_at.size(), 20U);
    EXPECT_EQ(env->last_used_at.size(), 20U);
    EXPECT_GT(env->disk_usage_bytes, 0);
}

TEST_F(DeepScanTest, RefusesAFolderWithoutRecordsOrInterpreter) {
    EXPECT_THAT(conda::scan_conda_environment(dir.path() / "missing"),
                FailsWith(IsError(AppError::Kind::Conda,
                                  "缺少 conda-meta 目录: " + display(dir.path() / "missing/conda-meta"))));
    // The false leaves out the interpreter but keeps conda-meta, so the scan passes its first
    // condition and fails on the second.
    const CondaPrefix bare(dir.path() / "bare", false);
    const auto canonical = fs::canonical(bare.path());
    EXPECT_THAT(conda::scan_conda_environment(bare.path()),
                FailsWith(IsError(AppError::Kind::Conda, "未找到 python 可执行文件: " + display(canonical))));
    fs::create_directories(bare.path() / "bin/python");  // a folder is no interpreter
    EXPECT_FALSE(conda::scan_conda_environment(bare.path()));
    // An empty file is enough, as the scan does not run it. With no python record to read, the
    // version is "unknown", and the environment is still described with empty lists.
    put_file(bare.path() / "bin/python3", "");
    const auto env = conda::scan_conda_environment(bare.path());
    ASSERT_THAT(env, Succeeds());
    EXPECT_EQ(env->python_path, display(canonical / "bin/python3"));
    EXPECT_EQ(env->python_version, "unknown");
    EXPECT_THAT(env->packages, IsEmpty());
    EXPECT_THAT(env->history_transactions, IsEmpty());
}

TEST_F(DeepScanTest, OnlyAFolderInEnvsIsNamedAfterItself) {
    // "Envs" differs only in case and still makes the environment a base, just as a folder outside
    // any "envs" does.
    for (const auto& [relative, name, base] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"envs/myenv", "myenv", false}, {"Envs/myenv", "base", true}, {"miniconda3", "base", true}}) {
        const CondaPrefix prefix(dir.path() / relative);
        const auto env = conda::scan_conda_environment(prefix.path());
        ASSERT_THAT(env, Succeeds()) << relative;
        EXPECT_EQ(env->name, name) << relative;
        EXPECT_EQ(env->is_base, base) << relative;
    }
}

TEST_F(DeepScanTest, PlaceholderOnlyWithoutPytorchItself) {
    const CondaPrefix prefix(dir.path() / "envs/t");
    // The companion package is there, but so is pytorch. The build "0" shows that the entry is the
    // real record and not a placeholder.
    prefix.package("pytorch-mutex", "1.0").package("pytorch", "2.3");
    const auto env = conda::scan_conda_environment(prefix.path());
    ASSERT_THAT(env, Succeeds());
    EXPECT_THAT(names_of(env->packages), ElementsAre("pytorch", "pytorch-mutex"));
    EXPECT_EQ(env->packages[0].build, "0");
}

TEST_F(DeepScanTest, PythonVersionComesFromThePythonRecordFile) {
    const CondaPrefix prefix(dir.path() / "envs/v");
    // The file's name decides, not the record's own name.
    prefix.meta_file("python-3.10.1-0.json", conda_record("cpython", "3.10.1").dump());
    EXPECT_EQ(conda::scan_conda_environment(prefix.path())->python_version, "3.10.1");

    // Here no file name starts with "python-", so the version is taken from the record that is
    // named python.
    const CondaPrefix other(dir.path() / "envs/w");
    other.meta_file("interp.json", conda_record("python", "3.9.2").dump());
    EXPECT_EQ(conda::scan_conda_environment(other.path())->python_version, "3.9.2");
}

TEST_F(DeepScanTest, LinksAddNothingToTheSize) {
    const CondaPrefix prefix(dir.path() / "envs/s");
    // Taken before the links are made. The first points at a file of 10 MiB and the second at the
    // folder that holds this very environment, so following either would show in the size or go
    // round in a circle.
    const auto base = conda::dir_size_bytes(prefix.path());
    put_file(dir.path() / "big.bin", std::string(10 * 1024 * 1024, 'x'));
    fs::create_symlink(dir.path() / "big.bin", prefix.path() / "lib.so");
    fs::create_directory_symlink(dir.path(), prefix.path() / "loop");
    EXPECT_EQ(conda::dir_size_bytes(prefix.path()), base);
    put_file(prefix.path() / "share/data.txt", "12345");
    // The five bytes of the new file are all that is added, as the "share" folder made for it
    // counts for nothing.
    EXPECT_EQ(conda::dir_size_bytes(prefix.path()), base + 5);
    // Given a file, the function answers its own size. A link or a missing path gives 0 and no
    // error.
    EXPECT_EQ(conda::dir_size_bytes(prefix.path() / "share/data.txt"), 5U);
    EXPECT_EQ(conda::dir_size_bytes(prefix.path() / "lib.so"), 0U);
    EXPECT_EQ(conda::dir_size_bytes(dir.path() / "nothing"), 0U);
}

TEST(CondaMetaRecord, FieldsFollowTheRecordsOwnRules) {
    // An expected value of nullopt means that the whole record is refused.
    struct Case {
        std::string json;
        std::optional<CondaPackageInfo> expected;
    };
    // Fields left out stay empty or 0, so each case spells out only what its record should yield.
    const auto package = [](std::string name, std::string version = "", std::string channel = "", double size = 0) {
        return CondaPackageInfo{
            .name = std::move(name), .version = std::move(version), .channel = std::move(channel), .size_bytes = size};
    };
    // A channel URL is cut to its last part after a closing "noarch" is dropped, though "win-64"
    // is kept, and ".../pkgs/main" becomes "defaults". A channel that is no URL stays as written.
    // A size must be a whole number that is not negative and fits 64 bits, or it becomes 0.
    // Numbers keep their spelling as text, so 2.50 stays "2.50", and of two equal keys the last
    // one counts. Broken JSON, text after the object, an array and bytes that are not UTF-8 refuse
    // the record.
    const std::vector<Case> cases = {
        {R"({"name":" a ","version":"1","channel":"https://conda.anaconda.org/conda-forge/noarch"})",
         package("a", "1", "conda-forge")},
        {R"({"name":"a","channel":"https://conda.anaconda.org/nvidia/win-64"})", package("a", "", "win-64")},
        {R"({"name":"a","channel":"https://repo.anaconda.com/pkgs/main"})", package("a", "", "defaults")},
        {R"({"name":"a","channel":"pkgs/main/"})", package("a", "", "pkgs/main/")},
        {R"({"name":"a","channel":"   "})", package("a")},
        {R"({"name":"a","channel":"bioconda"})", package("a", "", "bioconda")},
        {R"({"name":"a","size":"12345"})", package("a", "", "", 12345)},
        {R"({"name":"a","size":" +7 "})", package("a", "", "", 7)},
        {R"({"name":"a","size":"12a"})", package("a")},
        {R"({"name":"a","size":"-5"})", package("a")},
        {R"({"name":"a","size":1.5})", package("a")},
        {R"({"name":"a","size":-3})", package("a")},
        {R"({"name":"a","size":"99999999999999999999"})", package("a")},
        {R"({"name":"a","size":18446744073709551615})", package("a", "", "", 18446744073709551615.0)},
        {R"({"name":"   ","version":2.50})", package("stem", "2.50")},
        {R"({"name":true,"version":false})", package("true", "false")},
        {R"({"name":null})", package("stem")},
        {R"({"version":"1","name":"first","name":"last"})", package("last", "1")},
        {R"({"name":"a","extra":{"deep":[1,2,{"x":null}]}})", package("a")},
        {R"({"name":"a",)", std::nullopt},
        {R"({ 'build': 0x0, })", std::nullopt},
        {R"(["name"])", std::nullopt},
        {R"({"name":"a"} {})", std::nullopt},
        {"{\"name\":\"\xff\xfe\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        // The second argument is the name to fall back on when the record has none or a blank one.
        EXPECT_EQ(conda::parse_conda_meta_record(c.json, "stem"), c.expected) << c.json;
    }
    // With neither a name in the record nor a fallback there is nothing to call the package, so it
    // is refused.
    EXPECT_EQ(conda::parse_conda_meta_record("{}", ""), std::nullopt);

    // Entries are trimmed, and those that are blank or not text are skipped, which leaves two of
    // five. A single text where a list belongs gives an empty list.
    const auto lists = conda::parse_conda_meta_record(
        R"({"name":"a","depends":[" x >=1 ",3,"",null,"y"],"files":"bin/a","license":" MIT "})", "a");
    ASSERT_TRUE(lists);
    EXPECT_THAT(lists->depends, ElementsAre("x >=1", "y"));
    EXPECT_THAT(lists->files, IsEmpty());
    EXPECT_EQ(lists->license, "MIT");
}

TEST(CondaHistory, TransactionsFollowTheirHeadersAndSpecLines) {
    EXPECT_THAT(conda::parse_history(""), IsEmpty());
    // Lines before the first header form a transaction with an empty date. With nothing added or
    // removed, "conda update y" is "unknown" while "conda create" is still "create", and a removal
    // without any command is "remove".
    const auto transactions = conda::parse_history(
        "# cmd: conda install x\n+x-1\n"                       // before any header
        "==> 2020-01-01 <==\n# cmd: conda update y\n"          // no specs
        "==> 2020-01-02 <==\n-z-1\n# other comment\n"          // only removed
        "==> 2020-01-03 <==\n# cmd: a\n# cmd: conda create\n"  // second command replaces the first
        "==> <==\n==>x<==\n+\n");
    ASSERT_EQ(transactions.size(), 5U);
    EXPECT_EQ(transactions[0], (conda::CondaHistoryTransaction{1, "", "install", "conda install x", {"x-1"}}));
    EXPECT_EQ(transactions[1], (conda::CondaHistoryTransaction{2, "2020-01-01", "unknown", "conda update y", {}}));
    EXPECT_EQ(transactions[2], (conda::CondaHistoryTransaction{3, "2020-01-02", "remove", "", {"z-1"}}));
    EXPECT_EQ(transactions[3], (conda::CondaHistoryTransaction{4, "2020-01-03", "create", "conda create", {}}));
    // "==> <==" has an empty date and nothing else, so it adds no transaction of its own.
    EXPECT_EQ(transactions[4], (conda::CondaHistoryTransaction{5, "x", "install", "", {""}}));
}

TEST(CondaTimes, AreWrittenInUtcAndNeverBefore1970) {
    using namespace std::chrono;
    EXPECT_EQ(conda::format_timestamp(system_clock::time_point(seconds(1709622489))), "2024-03-05T07:08:09Z");
    // A time one day before the epoch is raised to the epoch itself.
    EXPECT_EQ(conda::format_timestamp(system_clock::time_point(seconds(-86400))), "1970-01-01T00:00:00Z");
    // Parts of a second are cut off, not rounded: 1999 ms is written as second 1.
    EXPECT_EQ(conda::format_timestamp(system_clock::time_point(milliseconds(1999))), "1970-01-01T00:00:01Z");
}

TEST(CondaLocation, SandboxIsTheDataRootOrAFolderNamedOrbiquill) {
    const TempHome home;
    const TempDir dir;
    fs::create_directories(home.data_root() / "envs/a");
    EXPECT_TRUE(conda::is_sandbox_location(home.data_root() / "envs/a"));
    EXPECT_TRUE(conda::is_sandbox_location(home.data_root()));
    // The name is matched without regard to case and from the path alone, as this folder is never
    // created. The next line shows that the whole name must match, not just its beginning.
    EXPECT_TRUE(conda::is_sandbox_location(dir.path() / "ORBIQUILL/envs/x"));
    EXPECT_FALSE(conda::is_sandbox_location(dir.path() / "Orbiquill2/envs/x"));
    EXPECT_FALSE(conda::is_sandbox_location(home.path() / ".local/share"));
}

}  // namespace
}  // namespace orbiquill::test
