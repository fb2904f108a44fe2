/*
 * Builds one small scan by hand and follows it through the JSON writers and the strict readers for
 * packages, history and environment detail. The writers must agree with the registered encoding as
 * long as no package lists files, since they write that list as empty. The readers take back what
 * the writers produce, ignore unknown keys, and refuse absent, repeated or wrongly typed members.
 * A separate check decides from the text alone whether a stored detail already has the writers'
 * form.
 */
#include "features/discovery/detect_conda_records.h"

#include <fmt/format.h>

#include "json/codec.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using conda::CondaEnvironmentInfo;
using conda::CondaHistoryTransaction;
using conda::CondaInstallationInfo;
using conda::CondaPackageInfo;
using conda::CondaScanResult;
using testing::HasSubstr;

// The third dependency holds a quote, a backslash and a line break, so a writer that forgets to
// escape breaks the round trips. files stays empty because the writers drop it, and a filled list
// would make the read-back packages unequal.
CondaPackageInfo sample_package() {
    return {.name = "numpy",
            .version = "1.26.4",
            .build = "py311h_0",
            .channel = "conda-forge",
            .license = "BSD-3-Clause",
            .size_bytes = 7340032,
            .url = "https://conda.anaconda.org/conda-forge/linux-64/numpy-1.26.4-py311h_0.conda",
            .depends = {"python >=3.11", "libblas", "quote\"and\\back\nslash"},
            .required_by = {"scipy"}};
}

// One environment is filled in and the other has little more than a name, so both full and default
// values get written. total_envs is set by hand and has to match the two environments listed.
CondaScanResult sample_scan() {
    CondaEnvironmentInfo env{
        .name = "lab",
        .python_path = "/mnt/data/Orbiquill/envs/lab/bin/python",
        .python_version = "3.11.9",
        .package_count = 1,
        .location_kind = std::string(conda::kLocationSandbox),
        .is_base = false,
        .disk_usage_bytes = 1024,
        .created_at = "2024-05-01T08:03:09Z",
        .last_used_at = "",
        .packages = {sample_package()},
        .history_transactions = {{1, "2024-05-01 08:03:09", "create", "micromamba create", {"python=3.11"}}}};
    CondaEnvironmentInfo empty{.name = "bare", .python_version = "unknown"};
    return {.volume_name = "/mnt/data",
            .mount_paths = {"/mnt/data"},
            .installations = {{"/mnt/data/Orbiquill", "micromamba", true, {env, empty}}},
            .total_envs = 2,
            .is_exe = true,
            .is_env = true};
}

TEST(CondaScanRecords, AreWrittenCompactlyWithEveryKeyInFieldOrder) {
    // Fields that are not set still appear, as an empty list, 0 or false; no key is left out.
    const CondaScanResult none{.volume_name = "/media/u/USB", .is_exe = true};
    EXPECT_EQ(conda::serialize_scan_result(none),
              R"({"volumeName":"/media/u/USB","mountPaths":[],"installations":[],"totalEnvs":0,"isExe":true,)"
              R"("isEnv":false})");

    const auto text = conda::serialize_scan_result(sample_scan());
    // Unset texts are written as "" and not as null, which matters because the readers insist on
    // the type of a member.
    EXPECT_THAT(text, HasSubstr(R"("name":"bare","pythonPath":"","pythonVersion":"unknown","packageCount":0,)"
                                R"("locationKind":"","isBase":false,"diskUsageBytes":0,"createdAt":"","lastUsedAt":"",)"
                                R"("packages":[],"historyTransactions":[]})"));
    EXPECT_THAT(text, HasSubstr(R"("requiredBy":["scipy"],"files":)"));
    // The streaming writer and the registered form agree, so the interface's types describe what it receives.
    EXPECT_EQ(Json::parse(text), json::encode(sample_scan()));
}

TEST(CondaScanRecords, StoredPackagesAndHistoryReadBackAsWritten) {
    const auto scan = sample_scan();
    // A reference into scan, which therefore has to outlive the checks below.
    const auto& env = scan.installations[0].environments[0];
    EXPECT_THAT(conda::deserialize_packages(conda::serialize_packages(env.packages)), SucceedsWith(env.packages));
    EXPECT_THAT(conda::deserialize_history(conda::serialize_history(env.history_transactions)),
                SucceedsWith(env.history_transactions));
    const auto detail =
        conda::deserialize_env_detail(conda::serialize_env_detail({env.packages, env.history_transactions}));
    ASSERT_THAT(detail, Succeeds());
    EXPECT_EQ(detail->packages, env.packages);
    EXPECT_THAT(conda::deserialize_packages("[]"), SucceedsWith(std::vector<CondaPackageInfo>{}));
}

TEST(CondaScanRecords, FileListsAreNeitherWrittenNorKept) {
    // The copy is changed through a reference to its first package, so listed and env below both
    // see the two files.
    auto listed = sample_scan();
    auto& package = listed.installations[0].environments[0].packages[0];
    package.files = {"lib/python3.11/site-packages/numpy/__init__.py", "bin/f2py"};
    const auto& env = listed.installations[0].environments[0];
    for (const auto& text : {conda::serialize_scan_result(listed), conda::serialize_packages(env.packages),
                             conda::serialize_env_detail(env.packages, env.history_transactions)}) {
        // The list is written as an empty one rather than left out, because the reader refuses a
        // package without a files member.
        EXPECT_THAT(text, HasSubstr(R"("requiredBy":["scipy"],"files":[]})"));
        EXPECT_THAT(text, testing::Not(HasSubstr("bin/f2py")));
    }
    // A stored text that lists files, as earlier versions wrote, reads as the same packages without them.
    const auto read = conda::deserialize_packages(json::to_compact(json::encode(env.packages)));
    ASSERT_THAT(read, Succeeds());
    ASSERT_EQ(read->size(), 1U);
    EXPECT_THAT(read->front().files, testing::IsEmpty());
    // Dropping the files must not disturb the neighbouring members, and the dependency with the
    // escaped characters is the hardest of them to keep.
    EXPECT_EQ(read->front().depends, package.depends);
}

TEST(CondaScanRecords, OnlyADetailInTheWritersFormIsTakenAsItIs) {
    const auto scan = sample_scan();
    const auto& env = scan.installations[0].environments[0];
    const std::string written = conda::serialize_env_detail(env.packages, env.history_transactions);
    // The accepted texts start exactly with the packages key, have history second and hold no
    // filled files list. The third one shows that escaped quotes inside a licence text do not
    // count as such a list; its package lacks most members, so this check says nothing about
    // whether the readers would take it. The refused ones differ by a file name, a space after a
    // bracket or brace, a packages value that is no list, swapped keys, or no text.
    const std::pair<std::string, bool> cases[] = {
        {written, true},
        {R"({"packages":[],"historyTransactions":[]})", true},
        {R"({"packages":[{"license":"has \"files\":[\"x\"] in it"}],"historyTransactions":[]})", true},
        {R"({"packages":[{"files":["bin/a"]}],"historyTransactions":[]})", false},
        {R"({"packages":[{"files":[ "bin/a"]}],"historyTransactions":[]})", false},
        {R"({"packages":5})", false},
        {R"({"historyTransactions":[],"packages":[]})", false},
        {R"({ "packages":[],"historyTransactions":[]})", false},
        {"", false},
    };
    for (const auto& [detail, taken] : cases) EXPECT_EQ(conda::is_written_detail(detail), taken) << detail;
}

// Supplies the members the cases leave alone; the caller adds sizeBytes, requiredBy and files. The
// fixed part ends in a comma, so members must not be empty or begin with one.
std::string package_json(const std::string& members) {
    return R"([{"name":"a","version":"1","build":"0","channel":"","license":"","url":"","depends":[],)" + members +
           "}]";
}

TEST(CondaScanRecords, StoredPackageReaderIsStrict) {
    const std::string complete = R"("sizeBytes":512,"requiredBy":[],"files":[])";
    // named is the member that the error has to mention between backticks; left empty, the wording
    // of the error is not checked.
    struct Case {
        std::string json;
        bool accepted;
        std::string named;
    };
    // Whole numbers may carry a fraction of zero, and unknown keys are skipped whatever they hold.
    // A snake_case size_bytes is such an unknown key, so it neither disturbs sizeBytes nor stands
    // in for it. A second name is refused even though the first was valid, and so is a wrong
    // element inside a list, a top level that is no array of objects, or a single letter after the
    // closing bracket.
    const std::vector<Case> cases = {
        {package_json(complete), true, ""},
        {package_json(R"("sizeBytes":512.0,"requiredBy":[],"files":[])"), true, ""},
        {package_json(complete + R"(,"extra":{"any":[1,null]},"size_bytes":"x")"), true, ""},
        {package_json(R"("sizeBytes":512,"files":[])"), false, "requiredBy"},
        {package_json(R"("size_bytes":512,"requiredBy":[],"files":[])"), false, "sizeBytes"},
        {package_json(complete + R"(,"name":"b")"), false, "name"},
        {package_json(R"("sizeBytes":"512","requiredBy":[],"files":[])"), false, "sizeBytes"},
        {package_json(R"("sizeBytes":null,"requiredBy":[],"files":[])"), false, "sizeBytes"},
        {package_json(R"("sizeBytes":1,"requiredBy":[],"files":[3])"), false, "files"},
        {R"([{"name":"a","version":"1","build":"0","channel":"","license":"","url":"","depends":[null],)" + complete +
             "}]",
         false, "depends"},
        {R"(["numpy"])", false, ""},
        {R"({"name":"a"})", false, ""},
        {package_json(complete) + "x", false, ""},
    };
    for (const auto& c : cases) {
        const auto read = conda::deserialize_packages(c.json);
        EXPECT_EQ(read.has_value(), c.accepted) << c.json;
        if (!read && !c.named.empty()) {
            EXPECT_THAT(read.error(), HasSubstr("`" + c.named + "`")) << c.json;
        }
    }
    const auto sized = conda::deserialize_packages(package_json(complete));
    ASSERT_THAT(sized, Succeeds());
    // The size is held as a floating-point number, so the 512 in the text reads as 512.0.
    EXPECT_EQ(sized->front().size_bytes, 512.0);
}

TEST(CondaScanRecords, StoredRevisionIsAnUnsigned32BitInteger) {
    // The doubled braces are fmt's escape for literal ones; the single pair takes the revision as
    // raw text, which lets a case pass a quoted string or null.
    const auto with = [](std::string_view revision) {
        return fmt::format(R"([{{"revision":{},"date":"","action":"create","rawCommand":"","specs":[]}}])", revision);
    };
    // 4294967296 is 2^32, one more than 32 bits hold, and must be refused rather than wrap to 0.
    // 1e2 is refused although it equals 100, because a JSON number with an exponent is not read as
    // an integer.
    for (const auto* refused : {"-1", "2.5", "4294967296", "\"1\"", "null", "1e2"}) {
        EXPECT_FALSE(conda::deserialize_history(with(refused))) << refused;
    }
    // The largest value, 2^32 - 1, and 0 below are the two ends of the accepted range.
    const auto max = conda::deserialize_history(with("4294967295"));
    ASSERT_THAT(max, Succeeds());
    EXPECT_EQ(max->front().revision, 4294967295U);
    EXPECT_THAT(conda::deserialize_history(with("0")), Succeeds());
}

// Unknown keys are ignored as in a package, but a repeated packages key is refused even when both
// lists are equal.
TEST(CondaScanRecords, StoredDetailNeedsBothLists) {
    EXPECT_THAT(conda::deserialize_env_detail(R"({"packages":[],"historyTransactions":[],"more":1})"), Succeeds());
    EXPECT_FALSE(conda::deserialize_env_detail(R"({"packages":[]})"));
    EXPECT_FALSE(conda::deserialize_env_detail(R"({"packages":[],"historyTransactions":[],"packages":[]})"));
    EXPECT_FALSE(conda::deserialize_env_detail(R"([])"));
    EXPECT_FALSE(conda::deserialize_env_detail("not json"));
    // One bad package fails the whole detail.
    EXPECT_FALSE(conda::deserialize_env_detail(R"({"packages":[{"name":"a"}],"historyTransactions":[]})"));
}

}  // namespace
}  // namespace orbiquill::test
