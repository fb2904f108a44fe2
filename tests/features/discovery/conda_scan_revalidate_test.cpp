/*
 * Drives the conda environment cache over a fake volume table and real folders: the first check of
 * a volume scans it in full and stores rows, and later checks bring those rows in line with the
 * disk without a full scan. The fixture keeps the cache database open while tests alter or read
 * the same file through SQL between checks, which is how damaged, missing and foreign rows are set
 * up. Later tests compare two ways to the same answer, the typed result and the text written from
 * the table, and the last one goes through the commands.
 */
#include "features/discovery/conda_scan_revalidate.h"

#include "features/discovery/commands.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/printers.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Keeps the order of the result. The expectations rely on that, since a full scan lists
// "orbiquill" before "a" while an answer from the cache lists "a" first.
std::vector<std::string> env_names(const conda::CondaScanResult& result) {
    std::vector<std::string> names;
    for (const auto& installation : result.installations) {
        for (const auto& env : installation.environments) names.push_back(env.name);
    }
    return names;
}

// A stick whose sandbox holds the welcome environment and one private environment, scanned once into the cache.
class Revalidation : public testing::Test {
protected:
    // The members are already built when this body runs, so the stick's folder exists before it is
    // mounted. The environment in "env" is reported as "orbiquill", the one in "envs/a" under its
    // folder's name, and each holds one package.
    Revalidation() {
        fixture.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        fixture.mount(stick_mount);
        CondaPrefix(sandbox / "env").package("python", "3.11.9");
        CondaPrefix(sandbox / "envs/a").package("numpy", "1.0");
    }

    // Moves the clock on by a second first, so that a time stored by this check differs from one
    // stored by the check before. A failed check throws and ends the test, which lets callers use
    // the refresh directly.
    conda::CondaCacheRefresh check() {
        clock.advance(std::chrono::seconds(1));
        auto refresh = conda::revalidate_conda_env_cache(*state, stick.string());
        if (!refresh) throw std::runtime_error(refresh.error().fmt_debug());
        return *refresh;
    }

    // Works on the database file by its path and not through state, so it sees what a check has
    // stored in the file. Rows come back as text with columns joined by a bar and a missing value
    // as "NULL".
    std::vector<std::string> sql(const std::string& statements) const { return run_sql(database, statements); }

    // The order of these members matters: stick needs fixture, stick_mount and sandbox need stick,
    // and state opens a file below home. Destruction runs the other way, so state is released
    // before home.
    TempHome home;
    FakeClock clock{std::chrono::milliseconds(1000)};
    VolumeFixture fixture;
    const fs::path stick = fixture.folder("media/u/USB");
    const FixtureMount stick_mount{
        .major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"};
    const fs::path sandbox = stick / "Orbiquill";
    const fs::path database = home.path() / "cache.db";
    const std::unique_ptr<db::DbState> state = db::open_database(database).value();
};

TEST_F(Revalidation, WithoutACacheScansInFullThenChangesNothingUntilTheDiskChanges) {
    const auto first = check();
    EXPECT_TRUE(first.full_scan);
    EXPECT_TRUE(first.applied);
    EXPECT_TRUE(first.volume_mounted);
    EXPECT_THAT(env_names(first.result), ElementsAre("orbiquill", "a"));
    // Kept for the comparison at the end of the test: the clock moves between the two checks, so
    // an equal time shows that the second check did not write the volume's row again.
    const auto written = sql("SELECT scanned_at_ms FROM conda_scan_volumes");
    ASSERT_EQ(written.size(), 1U);

    const auto unchanged = check();
    EXPECT_TRUE(unchanged.applied);
    EXPECT_FALSE(unchanged.full_scan);
    EXPECT_EQ(unchanged.result.volume_name, stick.string());
    EXPECT_THAT(unchanged.result.mount_paths, ElementsAre(conda::cache_key_path(stick)));
    EXPECT_THAT(env_names(unchanged.result), ElementsAre("a", "orbiquill"));
    EXPECT_EQ(unchanged.result.installations[0].environments[0].packages.size(), 1U);
    EXPECT_EQ(sql("SELECT scanned_at_ms FROM conda_scan_volumes"), written);
}

TEST_F(Revalidation, AddsNewEnvironmentsAndDropsVanishedOnes) {
    (void)check();
    // Both changes are made before a single check, so one pass has to add "b" and drop "a" while
    // it leaves "orbiquill" in place.
    CondaPrefix(sandbox / "envs/b").package("scipy", "1.0");
    fs::remove_all(sandbox / "envs/a");
    const auto changed = check();
    EXPECT_TRUE(changed.applied);
    EXPECT_FALSE(changed.full_scan);
    EXPECT_THAT(env_names(changed.result), ElementsAre("b", "orbiquill"));
    EXPECT_THAT(sql("SELECT name, location_kind, conda_version FROM conda_env_cache ORDER BY name"),
                ElementsAre("b|沙箱|micromamba", "orbiquill|沙箱|micromamba"));

    // A changed record is scanned again; a moved-away conda-meta drops the row.
    CondaPrefix(sandbox / "envs/b").package("pandas", "2.0");
    // Index 0 is "b", as cached environments come in name order here. Its count goes from one to
    // two once pandas joins scipy.
    EXPECT_EQ(check().result.installations[0].environments[0].package_count, 2U);
    // The environment's folder and its other files stay, so the row goes for want of conda-meta
    // alone.
    fs::rename(sandbox / "env/conda-meta", sandbox / "env/conda-meta.old");
    EXPECT_THAT(env_names(check().result), ElementsAre("b"));
}

TEST_F(Revalidation, ADamagedDetailIsScannedAgainAndAMissingOneReused) {
    (void)check();
    (void)sql("UPDATE conda_env_cache SET detail_json = '{\"packages\":[]}' WHERE name = 'a'");
    // The planted detail is valid JSON but lists no package. The check reads the environment
    // again, so numpy is back both in the stored text and in the answer.
    const auto repaired = check();
    EXPECT_THAT(sql("SELECT json_array_length(detail_json, '$.packages') FROM conda_env_cache WHERE name = 'a'"),
                ElementsAre("1"));
    EXPECT_EQ(repaired.result.installations[0].environments[0].packages.size(), 1U);

    (void)sql("UPDATE conda_env_cache SET detail_json = NULL WHERE name = 'a'");
    // A NULL detail is accepted as it is: the environment stays in the answer with an empty
    // package list, and the row is still NULL afterwards.
    const auto reused = check();
    EXPECT_THAT(reused.result.installations[0].environments[0].packages, IsEmpty());
    EXPECT_THAT(sql("SELECT count(*) FROM conda_env_cache WHERE detail_json IS NULL"), ElementsAre("1"));
}

TEST_F(Revalidation, FindsTheWelcomeEnvironmentAgainAndKeepsRowsOfOtherVolumesPlaces) {
    (void)check();
    (void)sql("DELETE FROM conda_env_cache WHERE name = 'orbiquill'");
    (void)sql(
        "INSERT INTO conda_env_cache SELECT '/elsewhere/gone', volume_name, '/elsewhere', conda_version, "
        "on_removable, 'gone', python_path, python_version, package_count, location_kind, is_base, "
        "disk_usage_bytes, created_at, last_used_at, meta_file_count, meta_mtime_ms, history_len, history_hash, "
        "pip_dist_count, pip_mtime_ms, detail_json, scanner_revision, cached_at_ms FROM conda_env_cache "
        "WHERE name = 'a'");
    // One row of the stick is gone and a foreign one is there under the same volume name, with its
    // root at "/elsewhere". The check has to restore the first from disk and must not drop the
    // second, although nothing exists at its prefix.
    const auto refreshed = check();
    EXPECT_TRUE(refreshed.applied);
    // The last column is a comparison, 1 only for the planted row. The restored row is the one
    // marked as base.
    EXPECT_THAT(sql("SELECT name, is_base, location_kind, installation_root = '/elsewhere' FROM conda_env_cache "
                    "ORDER BY name"),
                ElementsAre("a|0|沙箱|0", "gone|0|沙箱|1", "orbiquill|1|沙箱|0"));
}

TEST_F(Revalidation, AnUnmountedVolumeAnswersItsCacheAndKeepsIt) {
    (void)check();
    // Only the mount table changes. The stick's folders are still on disk, so the answer shows
    // that the table decides whether a volume is there, and that its absence must not be read as
    // vanished environments.
    fixture.write_mount_table(
        mount_table_line(1, {.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"}));
    const auto away = check();
    EXPECT_FALSE(away.applied);
    EXPECT_FALSE(away.volume_mounted);
    EXPECT_FALSE(away.full_scan);
    EXPECT_THAT(env_names(away.result), ElementsAre("a", "orbiquill"));
    EXPECT_THAT(sql("SELECT count(*) FROM conda_env_cache"), ElementsAre("2"));

    // A volume that is neither mounted nor cached is no error: the answer is an empty result that
    // carries just the name asked for.
    const auto never = conda::revalidate_conda_env_cache(*state, "/media/u/Other");
    ASSERT_THAT(never, Succeeds());
    EXPECT_EQ(never->result, (conda::CondaScanResult{.volume_name = "/media/u/Other"}));
    EXPECT_FALSE(never->applied);
}

TEST_F(Revalidation, AnOlderScannerRevisionOrOtherMountPathsForceAFullScan) {
    (void)check();
    (void)sql("UPDATE conda_scan_volumes SET scanner_revision = 0");
    // This full scan also renews the stored revision, so the next one is due to the mount paths
    // alone. The last check then finds both as expected and needs no full scan.
    EXPECT_TRUE(check().full_scan);
    (void)sql("UPDATE conda_scan_volumes SET mount_paths_json = '[\"/elsewhere\"]'");
    EXPECT_TRUE(check().full_scan);
    EXPECT_FALSE(check().full_scan);
}

// Held outside the fixture because the hook is a plain function without arguments and has no other
// way to learn the volume.
std::string raced_volume;
// Moves the volume's scan generation on while a check is storing, as if another scan had started
// in the meantime.
void bump_raced_volume() {
    conda::bump_scan_generation(raced_volume);
}

TEST_F(Revalidation, ACheckOvertakenDuringItsWriteStoresNothing) {
    (void)check();
    // Gives the check something new to store. Without it, the unchanged rows at the end would
    // prove nothing.
    CondaPrefix(sandbox / "envs/c");
    raced_volume = stick.string();
    conda::set_store_hook_for_tests(bump_raced_volume);
    const auto raced = check();
    // The hook is not part of the fixture, so it is taken out here before it can act on a later
    // check.
    conda::set_store_hook_for_tests(nullptr);
    EXPECT_FALSE(raced.applied);
    EXPECT_THAT(sql("SELECT name FROM conda_env_cache ORDER BY name"), ElementsAre("a", "orbiquill"));
}

TEST_F(Revalidation, TheTableAnswersWithTheResultsWrittenAsTheirTypesDescribeThem) {
    const auto first = check();
    // The text comes from a writer of its own, so it is parsed and held against the generic
    // encoding of the same value.
    EXPECT_EQ(Json::parse(conda::serialize_cache_refresh(first)), json::encode(first));

    const conda::ScanCondaArgs args{stick.string()};
    // The order matters: the scan fills the cache, the load reads it, and the check then finds
    // nothing to change, which is why its result can equal the loaded one.
    const auto scanned = conda::scan_conda_environments_answer(args, *state);
    const auto loaded = conda::load_conda_env_cache_answer(args, *state);
    const auto checked = conda::revalidate_conda_env_cache_answer(args, *state);
    ASSERT_THAT(scanned, Succeeds());
    ASSERT_THAT(loaded, Succeeds());
    ASSERT_THAT(checked, Succeeds());
    // The host writes each answer's text in its place.
    EXPECT_EQ(json::to_compact(json::encode(*scanned)), scanned->text);
    EXPECT_EQ(scanned->text, conda::serialize_scan_result(conda::scan_conda_environments_cmd(args, *state).value()));
    const auto scan = json::decode_text<conda::CondaScanResult>(scanned->text);
    const auto load = json::decode_text<conda::CondaCacheLoad>(loaded->text);
    const auto refresh = json::decode_text<conda::CondaCacheRefresh>(checked->text);
    ASSERT_TRUE(scan && load && refresh) << scanned->text << loaded->text << checked->text;
    EXPECT_THAT(env_names(*scan), ElementsAre("orbiquill", "a"));
    EXPECT_TRUE(load->hit && load->result);
    EXPECT_THAT(env_names(*load->result), ElementsAre("a", "orbiquill"));
    EXPECT_TRUE(refresh->applied);
    EXPECT_FALSE(refresh->full_scan);
    EXPECT_EQ(refresh->result, load->result);
    EXPECT_EQ(refresh->result, check().result);  // as the unchanged check reads every detail
    EXPECT_EQ(conda::scan_conda_environments_answer({" "}, *state).error().detail(), "卷名称不能为空");
}

TEST_F(Revalidation, TheLoadsTextReadsEachKindOfStoredDetailAsTheLoadDoes) {
    (void)check();
    const std::string listed =
        R"({"packages":[{"name":"a","version":"1","build":"0","channel":"","license":"","sizeBytes":1,"url":"",)"
        R"("depends":[],"requiredBy":[],"files":["bin/a"]}],"historyTransactions":[]})";
    // Each entry is an SQL expression, not a value: the first sets the column to itself and so
    // keeps the detail that the scan stored. The others are a detail with a file list, a number in
    // place of the packages, broken JSON after a space, empty text and NULL.
    const std::string cases[] = {"detail_json", "'" + listed + "'", R"('{"packages":5}')", "' {broken'", "''", "NULL"};
    for (const auto& detail : cases) {
        sql("UPDATE conda_env_cache SET detail_json = " + detail + " WHERE name = 'a'");
        const auto load = conda::load_conda_env_cache(*state, stick.string());
        const auto text = conda::write_conda_env_cache_load(*state, stick.string());
        ASSERT_THAT(load, Succeeds()) << detail;
        ASSERT_THAT(text, Succeeds()) << detail;
        EXPECT_EQ(*text, conda::serialize_cache_load(*load)) << detail;
        // File lists may be stored in a detail, but they must not reach the answer.
        EXPECT_THAT(*text, testing::Not(testing::HasSubstr("bin/a")));
    }
    // A detail that is not text fails both.
    sql("UPDATE conda_env_cache SET detail_json = X'7B7D' WHERE name = 'a'");
    EXPECT_THAT(conda::load_conda_env_cache(*state, stick.string()), testing::Not(Succeeds()));
    EXPECT_THAT(conda::write_conda_env_cache_load(*state, stick.string()), testing::Not(Succeeds()));
}

// The text that the answer writes from the table against the text of the result that the check reads in full, each
// on its own copy of the same database.
TEST_F(Revalidation, TheChecksTextIsThatOfTheResultReadInFullWhateverEachEnvironmentDid) {
    CondaPrefix(sandbox / "envs/changed").package("scipy", "1.0");
    CondaPrefix(sandbox / "envs/dropped").package("pandas", "2.0");
    CondaPrefix(sandbox / "envs/listed").package("six", "1.0");
    CondaPrefix(sandbox / "envs/broken").package("attrs", "23.1");
    (void)check();
    const std::string listed =
        R"({"packages":[{"name":"a","version":"1","build":"0","channel":"","license":"","sizeBytes":1,"url":"",)"
        R"("depends":[],"requiredBy":[],"files":["bin/a"]}],"historyTransactions":[]})";
    // From here each environment gets a state of its own: "listed" a detail with files, "broken"
    // unreadable JSON, "a" no detail, "changed" a second package, "dropped" no folder, and "new"
    // no row.
    sql("UPDATE conda_env_cache SET detail_json = '" + listed + "' WHERE name = 'listed'");
    sql("UPDATE conda_env_cache SET detail_json = ' {broken' WHERE name = 'broken'");
    sql("UPDATE conda_env_cache SET detail_json = NULL WHERE name = 'a'");
    CondaPrefix(sandbox / "envs/changed").package("numpy", "2.0");
    fs::remove_all(sandbox / "envs/dropped");
    CondaPrefix(sandbox / "envs/new").package("rich", "13.0");

    const std::string rows = "SELECT * FROM conda_env_cache ORDER BY prefix";
    // Runs the text writer on the original and the typed check on a copy, since either one would
    // alter the rows the other starts from. The clock stands still between the two, so the stored
    // times can match too. Each round needs its own name, because VACUUM INTO refuses a file that
    // already has content.
    const auto compare = [&](const std::string& round, bool applied) {
        clock.advance(std::chrono::seconds(1));
        const auto copy = home.path() / (round + ".db");
        sql("VACUUM INTO '" + copy.string() + "'");
        const auto other = db::open_database(copy).value();
        const auto text = conda::write_conda_env_cache_refresh(*state, stick.string());
        const auto refresh = conda::revalidate_conda_env_cache(*other, stick.string());
        ASSERT_THAT(text, Succeeds()) << round;
        ASSERT_THAT(refresh, Succeeds()) << round;
        EXPECT_EQ(refresh->applied, applied) << round;
        EXPECT_EQ(*text, conda::serialize_cache_refresh(*refresh)) << round;
        EXPECT_EQ(sql(rows), run_sql(copy, rows)) << round;
        EXPECT_THAT(*text, testing::Not(testing::HasSubstr("bin/a"))) << round;
    };
    compare("changed", true);
    EXPECT_THAT(sql("SELECT name, package_count FROM conda_env_cache ORDER BY name"),
                ElementsAre("a|1", "broken|1", "changed|2", "listed|1", "new|1", "orbiquill|1"));
    // The check left both details alone: the file list stays in the table even though the answer
    // leaves it out.
    EXPECT_THAT(sql("SELECT detail_json FROM conda_env_cache WHERE name IN ('a', 'listed') ORDER BY name"),
                ElementsAre("NULL", listed));
    compare("unchanged", true);
    fixture.write_mount_table(
        mount_table_line(1, {.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"}));
    compare("unmounted", false);
}

TEST_F(Revalidation, CommandsOpenTheirOwnConnectionAndRefuseBlankNames) {
    // The cache is still empty here, so this command has to scan in full, and the load after it
    // finds what was stored.
    const auto refreshed = conda::revalidate_conda_env_cache_cmd({stick.string()}, *state);
    ASSERT_THAT(refreshed, Succeeds());
    EXPECT_TRUE(refreshed->full_scan);
    const auto loaded = conda::load_conda_env_cache_cmd({stick.string()}, *state);
    ASSERT_THAT(loaded, Succeeds());
    EXPECT_TRUE(loaded->hit);
    EXPECT_TRUE(loaded->volume_mounted);
    ASSERT_TRUE(loaded->result);
    EXPECT_EQ(loaded->result->total_envs, 2U);
    for (const auto& blank : {conda::revalidate_conda_env_cache_cmd({"  "}, *state).error(),
                              conda::load_conda_env_cache_cmd({""}, *state).error()}) {
        EXPECT_EQ(blank.code(), "CONDA_ENV_ERROR");
        EXPECT_EQ(blank.detail(), "卷名称不能为空");
    }
}

}  // namespace
}  // namespace orbiquill::test
