/*
 * Checks the cache of conda scans, from the fingerprints and path keys that identify an
 * environment to the rows stored in the database and the answer rebuilt from them. A scan first
 * takes a generation number for its volume and is written only while that number is still the
 * newest, so a slow old scan can't replace a newer one. Loading gives a volume record and rows,
 * which are merged back into a scan or written directly as JSON, and both ways must agree. The
 * generations are shared by the whole process, not held by a connection.
 */
#include "features/discovery/conda_scan_cache.h"

#include "json/codec.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/printers.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using conda::CondaEnvCacheRow;
using conda::CondaEnvironmentInfo;
using conda::CondaPackageInfo;
using testing::ElementsAre;
using testing::IsEmpty;

// The fingerprint is taken twice from one prefix, bare and then filled, and the filled one mixes
// entries that count with entries that don't.
TEST(CondaFingerprint, CountsRecordsHistoryAndPipMetadata) {
    const TempDir dir;
    const CondaPrefix prefix(dir.path() / "env");
    auto fingerprint = conda::fingerprint_environment(prefix.path());
    ASSERT_THAT(fingerprint, Succeeds());
    // An environment with neither records nor history is still valid and gives the default
    // fingerprint, not an error.
    EXPECT_EQ(*fingerprint, conda::EnvFingerprint{});

    prefix.package("numpy", "1.0").history("");
    // The folder and the link sit beside the real files to show that only regular files are
    // counted. Otherwise the total would be 4 and not 2.
    fs::create_directory(prefix.meta() / "sub");
    fs::create_symlink(prefix.meta() / "numpy-1.0-0.json", prefix.meta() / "link.json");
    // Of the four entries made here and below, two count as pip distributions.
    fs::create_directories(prefix.path() / "lib/python3.11/site-packages/a-1.dist-info");
    put_file(prefix.path() / "lib/python3.11/site-packages/b-1.egg-info", "");
    put_file(prefix.path() / "lib/python3.11/site-packages/c.py", "");
    fs::create_directories(prefix.path() / "lib/site-packages/d-1.DIST-INFO");
    fingerprint = conda::fingerprint_environment(prefix.path());
    ASSERT_THAT(fingerprint, Succeeds());
    EXPECT_EQ(fingerprint->meta_file_count, 2);  // the record and history
    // The bound shows the unit: a present-day time in seconds has ten digits and would fall far
    // below it.
    EXPECT_GT(fingerprint->meta_mtime_ms, 1'600'000'000'000);
    // An empty history has length 0 and a hash of its own. A missing one is stored with length -1,
    // as the store test below shows, so the two can be told apart.
    EXPECT_EQ(fingerprint->history_len, 0);
    EXPECT_EQ(fingerprint->history_hash, "cbf29ce484222325");
    EXPECT_EQ(fingerprint->pip_dist_count, 2);
    EXPECT_GT(fingerprint->pip_mtime_ms, 0);

    // One added character is enough to change the hash.
    prefix.history("a");
    EXPECT_EQ(conda::fingerprint_environment(prefix.path())->history_hash, "af63dc4c8601ec8c");
    // A folder that doesn't exist is a distinct error, so it can't be mistaken for an empty
    // environment.
    EXPECT_EQ(conda::fingerprint_environment(dir.path() / "none"),
              tl::unexpected(conda::ScanFingerprintError::NotAnEnvironment));
}

// Lab1 and lab1 are two folders here, so folding case would give both the same key and lose one of
// them.
TEST(CondaCacheKeys, KeepLetterCaseAndFollowLinks) {
    const TempDir dir;
    fs::create_directories(dir.path() / "envs/Lab1");
    fs::create_directories(dir.path() / "envs/lab1");
    fs::create_directory_symlink(dir.path() / "envs/Lab1", dir.path() / "link");
    // The temporary folder may itself be reached through a link, so expected keys are built from
    // its resolved path.
    const auto canonical = fs::canonical(dir.path()).string();
    EXPECT_EQ(conda::normalize_cache_path(dir.path() / "envs/Lab1"), canonical + "/envs/Lab1");
    EXPECT_EQ(conda::normalize_cache_path(dir.path() / "envs/lab1"), canonical + "/envs/lab1");
    EXPECT_EQ(conda::normalize_cache_path(dir.path() / "link"), canonical + "/envs/Lab1");
    // A path that can't be resolved is kept as written, capital included.
    EXPECT_EQ(conda::normalize_cache_path("/no/such/Place"), "/no/such/Place");
}

TEST(CondaCacheKeys, PrefixOfAnInterpreterIsTheFolderAboveBin) {
    const TempDir dir;
    const CondaPrefix prefix(dir.path() / "env", false);
    const auto canonical = fs::canonical(prefix.path());
    // A linked interpreter names the environment, not the place of its target.
    fs::create_directories(prefix.path() / "bin");
    // The link points outside the environment. Resolving it before taking the parent would give
    // /usr, so the prefix must be found first and resolved afterwards.
    fs::create_symlink("/usr/bin/env", prefix.path() / "bin/python");
    EXPECT_EQ(conda::prefix_of_python(prefix.path() / "bin/python"), canonical);
    EXPECT_EQ(conda::prefix_of_python(prefix.path() / "Scripts/python.exe"), prefix.path());
    EXPECT_EQ(conda::prefix_of_python(prefix.path() / "python.exe"), canonical);
    // Only a lower-case bin is stepped over, so BIN is taken as the prefix itself. A bare name has
    // no folder above it and comes back unchanged.
    EXPECT_EQ(conda::prefix_of_python("/x/BIN/python"), "/x/BIN");
    EXPECT_EQ(conda::prefix_of_python("python"), "python");
}

// The volume name is used by no other test here, because the counter lives as long as the process
// and the first bump must give 1.
TEST(CondaScanGenerations, OnlyTheLatestIsCurrent) {
    const std::string volume = "/media/u/Generations";
    // A volume that was never scanned is at generation 0, so 0 counts as current for it.
    EXPECT_TRUE(conda::is_scan_generation_current(volume, 0));
    const auto first = conda::bump_scan_generation(volume);
    EXPECT_EQ(first, 1U);
    // Blanks around the name are trimmed in both calls, so all these spellings share one counter.
    EXPECT_TRUE(conda::is_scan_generation_current(" " + volume + "\t", first));
    EXPECT_EQ(conda::bump_scan_generation(volume + " "), 2U);
    EXPECT_FALSE(conda::is_scan_generation_current(volume, first));
    // Letter case tells volumes apart here.
    EXPECT_TRUE(conda::is_scan_generation_current("/media/u/generations", 0));
}

// The interpreter path needs no real file behind it. Package and history are filled in so that a
// round trip has details to lose.
CondaEnvironmentInfo environment(std::string name, std::string python_path) {
    return {.name = std::move(name),
            .python_path = std::move(python_path),
            .python_version = "3.11",
            .package_count = 1,
            .location_kind = std::string(conda::kLocationExternal),
            .packages = {{.name = "numpy", .version = "1"}},
            .history_transactions = {{1, "d", "install", "", {"numpy"}}}};
}

// Gives each test a database, a volume in a temporary folder and a short way to store a scan of
// it.
class ScanCacheStore : public DatabaseTest {
protected:
    // The blanks around the volume name must be gone after loading. The total is 1 whatever the
    // number of environments, so a correct total after merging was counted from the rows and not
    // copied.
    conda::CondaScanResult scan_of(std::vector<CondaEnvironmentInfo> envs) const {
        return {.volume_name = " " + volume + " ",
                .mount_paths = {volume},
                .installations = {{volume + "/Orbiquill", "micromamba", true, std::move(envs)}},
                .total_envs = 1,
                .is_exe = true,
                .is_env = true};
    }

    // Takes a new generation on each call, so the write is accepted unless another scan begins
    // before it ends. Tests of stale scans pass the generation themselves.
    Result<bool> store(const conda::CondaScanResult& scan) {
        return conda::store_full_scan(connection, scan, conda::bump_scan_generation(volume));
    }

    TempHome home;
    TempDir volume_dir;
    // Must stay below volume_dir, from which it is initialised.
    const std::string volume = volume_dir.path().string();
};

// Goes all the way from a scan to the database and back, with two names that a key without letter
// case would merge into one row.
TEST_F(ScanCacheStore, EnvironmentsThatDifferOnlyInLetterCaseAreBothKept) {
    const CondaPrefix upper(volume_dir.path() / "Orbiquill/envs/Lab1");
    const CondaPrefix lower(volume_dir.path() / "Orbiquill/envs/lab1");
    const auto scan = scan_of({environment("Lab1", (upper.path() / "bin/python").string()),
                               environment("lab1", (lower.path() / "bin/python").string())});
    ASSERT_THAT(store(scan), SucceedsWith(true));
    // Neither prefix has records or a history, hence 0 and -1. Capitals sort before small letters,
    // so Lab1 comes first.
    EXPECT_THAT(sql("SELECT name, meta_file_count, history_len FROM conda_env_cache ORDER BY name"),
                ElementsAre("Lab1|0|-1", "lab1|0|-1"));

    const auto cached = conda::load_cached_scan(connection, volume);
    ASSERT_THAT(cached, Succeeds());
    ASSERT_TRUE(cached->volume);
    EXPECT_EQ(cached->volume->volume_name, volume);
    const auto merged = conda::merge_cached_rows(*cached->volume, cached->rows);
    ASSERT_EQ(merged.installations.size(), 1U);
    EXPECT_EQ(merged.installations[0].root, volume + "/Orbiquill");  // does not exist, so kept as it was
    EXPECT_EQ(merged.installations[0].environments, scan.installations[0].environments);
    // The stored scan claimed 1, and the merge counts its two rows.
    EXPECT_EQ(merged.total_envs, 2U);
    EXPECT_TRUE(merged.is_exe);
}

// File lists make up nearly all of the size: 90,000 names of 100 characters are 9,000,000 bytes.
// They are dropped before storing, so the packages and the history survive where the full detail
// would be too large.
TEST_F(ScanCacheStore, StoredDetailsCarryNoFileLists) {
    auto big = environment("big", volume + "/Orbiquill/envs/big/bin/python");
    big.packages[0].files.assign(90'000, std::string(100, 'f'));  // about 9 MiB, above the detail's limit
    ASSERT_THAT(store(scan_of({big})), SucceedsWith(true));
    const auto cached = conda::load_cached_scan(connection, volume);
    ASSERT_THAT(cached, Succeeds());
    ASSERT_EQ(cached->rows.size(), 1U);
    ASSERT_TRUE(cached->rows[0].detail_json);
    EXPECT_THAT(*cached->rows[0].detail_json, testing::HasSubstr(R"("files":[])"));
    const auto env = conda::parse_env_detail(cached->rows[0]);
    ASSERT_EQ(env.packages.size(), 1U);
    EXPECT_EQ(env.packages[0].name, "numpy");
    EXPECT_THAT(env.packages[0].files, IsEmpty());
    EXPECT_EQ(env.history_transactions, big.history_transactions);
}

// The serializer writes its text without building the typed result first, so its output is
// compared with the encoding of that result. Both sides are compared as parsed JSON, so spacing
// and key order don't matter.
TEST_F(ScanCacheStore, TheLoadsAnswerIsWrittenAsItsTypeDescribesIt) {
    ASSERT_THAT(store(scan_of({environment("lab", volume + "/Orbiquill/envs/lab/bin/python")})), SucceedsWith(true));
    auto cached = conda::load_cached_scan(connection, volume).value();
    // Covers a miss on an unmounted volume and a hit without a result. The third load has a
    // result.
    const conda::CondaCacheLoad misses[] = {{}, {.hit = true, .volume_mounted = true}};
    const conda::CondaCacheLoad hit{
        .hit = true, .volume_mounted = false, .result = conda::merge_cached_rows(*cached.volume, cached.rows)};
    for (const auto& load : {misses[0], misses[1], hit}) {
        EXPECT_EQ(Json::parse(conda::serialize_cache_load(load)), json::encode(load));
    }

    // Stored details taken as they are, and those read and written again, give the answer of the parsed rows.
    const auto stored = cached.rows.at(0);
    // The three details take different ways through the writer: one still lists files, one is
    // valid JSON of the wrong shape, and one is absent.
    const std::pair<std::string, std::optional<std::string>> others[] = {
        {"listed", R"({"packages":[{"name":"a","version":"1","build":"0","channel":"","license":"","sizeBytes":1,)"
                   R"("url":"","depends":[],"requiredBy":[],"files":["bin/a"]}],"historyTransactions":[]})"},
        {"damaged", R"({"packages":5})"},
        {"none", std::nullopt},
    };
    for (const auto& [name, detail] : others) {
        auto row = stored;
        row.prefix += name;
        row.name = name;
        // The row without details moves to another root, so the text must also open a second
        // installation.
        row.installation_root = name == "none" ? "/elsewhere" : row.installation_root;
        row.detail_json = detail;
        cached.rows.push_back(std::move(row));
    }
    const auto text = conda::serialize_cached_scan(*cached.volume, cached.rows);
    EXPECT_EQ(Json::parse(text), json::encode(conda::merge_cached_rows(*cached.volume, cached.rows)));
    // A file list that is already in a stored detail is removed on the way out too.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("bin/a")));
}

// The newer scan is stored first and the older one finishes after it. The late write reports
// false, which isn't an error, and leaves the row alone.
TEST_F(ScanCacheStore, OnlyTheNewestScanIsWritten) {
    const auto older = conda::bump_scan_generation(volume);
    const auto newer = conda::bump_scan_generation(volume);
    EXPECT_THAT(conda::store_full_scan(connection, scan_of({environment("new", "/n/bin/python")}), newer),
                SucceedsWith(true));
    EXPECT_THAT(conda::store_full_scan(connection, scan_of({environment("old", "/o/bin/python")}), older),
                SucceedsWith(false));
    EXPECT_THAT(sql("SELECT name FROM conda_env_cache"), ElementsAre("new"));
}

// The store hook is a plain function without arguments, so the volume to bump is passed through
// this variable.
std::string racing_volume;
void bump_racing_volume() {
    conda::bump_scan_generation(racing_volume);
}

// The store takes its generation before the hook runs. The hook then bumps the volume in the
// middle of the write, which makes that generation stale, so the store gives up and the earlier
// row must still be there.
TEST_F(ScanCacheStore, AScanStartedDuringTheWriteWinsOverIt) {
    ASSERT_THAT(store(scan_of({environment("first", "/f/bin/python")})), SucceedsWith(true));
    racing_volume = volume;
    conda::set_store_hook_for_tests(bump_racing_volume);
    const auto raced = store(scan_of({environment("raced", "/r/bin/python")}));
    // The hook is removed before the checks, so a failure can't leave it active for later tests.
    conda::set_store_hook_for_tests(nullptr);
    EXPECT_THAT(raced, SucceedsWith(false));
    EXPECT_THAT(sql("SELECT name FROM conda_env_cache"), ElementsAre("first"));
}

// Rows are given out of order on purpose. They are grouped by root, and within a root sorted by
// name and then by interpreter path.
TEST_F(ScanCacheStore, RowsRebuildTheScanByRootAndName) {
    const auto row = [](std::string root, std::string name, std::string python, std::optional<std::string> detail) {
        CondaEnvCacheRow r;
        r.installation_root = std::move(root);
        r.name = std::move(name);
        r.python_path = std::move(python);
        r.conda_version = "v-" + r.installation_root;
        // This is 2 to the power of 32, one past the largest 32-bit unsigned number. The merged
        // environment below shows it as 0.
        r.package_count = 4294967296;
        r.detail_json = std::move(detail);
        return r;
    };
    // The details include a package whose name is a number, none at all, an array in place of an
    // object, and a valid empty one. Bad details cost an environment its packages but not its
    // place.
    const std::vector<CondaEnvCacheRow> rows = {row("/b", "z", "/2", R"({"packages":[{"name":1}]})"),
                                                row("/a", "y", "/1", std::nullopt), row("/b", "x", "/3", "[]"),
                                                row("/b", "x", "/0", R"({"packages":[],"historyTransactions":[]})")};
    const auto merged = conda::merge_cached_rows({.volume_name = "v", .mount_paths = {"/m"}}, rows);
    ASSERT_EQ(merged.installations.size(), 2U);
    EXPECT_EQ(merged.installations[0].root, "/a");
    EXPECT_EQ(merged.installations[1].conda_version, "v-/b");
    std::vector<std::string> order;
    for (const auto& env : merged.installations[1].environments) order.push_back(env.name + env.python_path);
    // Both x rows share root and name, so their paths decide: /0 before /3. z comes last although
    // it was given first.
    EXPECT_THAT(order, ElementsAre("x/0", "x/3", "z/2"));
    EXPECT_EQ(merged.installations[1].environments[2].package_count, 0U);
    EXPECT_THAT(merged.installations[1].environments[2].packages, IsEmpty());
    // One environment under /a and three under /b.
    EXPECT_EQ(merged.total_envs, 4U);
    EXPECT_TRUE(merged.is_env);
}

// Whether the volume is mounted is reported beside the answer and doesn't decide it. The stick is
// mounted but never scanned, the other volume is scanned but not mounted.
TEST_F(ScanCacheStore, TheCacheIsAnsweredWhetherOrNotTheVolumeIsMounted) {
    VolumeFixture fixture;
    const auto stick = fixture.folder("media/u/USB");
    fixture.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
    const auto none = conda::load_conda_env_cache(*state, stick.string());
    ASSERT_THAT(none, Succeeds());
    EXPECT_FALSE(none->hit);
    EXPECT_TRUE(none->volume_mounted);
    EXPECT_FALSE(none->result);
    // The missing result is written as null and not left out, so a reader finds the same keys for
    // a hit and a miss.
    EXPECT_EQ(json::to_compact(json::encode(*none)), R"({"hit":false,"volumeMounted":true,"result":null})");

    ASSERT_THAT(store(scan_of({environment("a", "/a/bin/python")})), SucceedsWith(true));
    const auto unmounted = conda::load_conda_env_cache(*state, volume);
    ASSERT_THAT(unmounted, Succeeds());
    EXPECT_TRUE(unmounted->hit);
    EXPECT_FALSE(unmounted->volume_mounted);
    ASSERT_TRUE(unmounted->result);
    EXPECT_EQ(unmounted->result->total_envs, 1U);
    // Loading for an unmounted volume must not delete its rows, so the cache is still there when
    // the volume returns.
    EXPECT_THAT(sql("SELECT count(*) FROM conda_env_cache"), ElementsAre("1"));
    EXPECT_THAT(conda::load_conda_env_cache(*state, " "), FailsWith(IsError(AppError::Kind::Conda, "卷名称不能为空")));
}

}  // namespace
}  // namespace orbiquill::test
