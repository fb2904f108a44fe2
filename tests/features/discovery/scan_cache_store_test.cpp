/*
 * Writes scans of conda environments to the tables conda_scan_volumes and conda_env_cache and
 * reads them back, both through the store's functions and as raw rows in SQL. One scan is a volume
 * row plus the rows of its environments, written inside a transaction that the caller commits. A
 * new scan replaces the earlier one of the same volume, and pruning drops the volumes missing from
 * a given list. Volume names are trimmed on the way in and then compared with letter case. The
 * fixture's clock supplies the stored times, starting at 1000 ms.
 */
#include "features/discovery/scan_cache_store.h"

#include <cmath>

#include "support/database.h"

namespace orbiquill::db {
namespace {

using namespace test;
using conda::CondaEnvCacheRow;
using conda::CondaScanVolumeRow;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class ScanCacheTableTest : public DatabaseTest {
protected:
    // An error returns before the commit, so a refused scan changes nothing in the tables. The
    // tests of failing scans rely on this when they read the earlier rows afterwards.
    Result<> store(CondaScanVolumeRow volume, std::vector<CondaEnvCacheRow> environments) {
        OQ_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
        OQ_TRY(replace_volume_scan_rows(transaction, {std::move(volume), std::move(environments)}));
        return transaction.commit();
    }

    // What is read back of an environment stored alone.
    CondaEnvCacheRow stored_form(CondaEnvCacheRow environment) {
        // Each call replaces the scan of "/" left by the one before, so the environment just
        // written is the one at index 0. A failed read throws in value(), a missing row in at().
        EXPECT_THAT(store({"/"}, {std::move(environment)}), Succeeds());
        return list_env_cache_rows(connection, "/").value().at(0);
    }

    // Keeps the order in which the store lists the rows, so that tests can check the sorting. An
    // error of the store throws in value() and cannot pass for an empty list.
    std::vector<std::string> prefixes(std::string_view volume) {
        const auto environments = list_env_cache_rows(connection, volume).value();
        std::vector<std::string> found;
        for (const auto& environment : environments) found.push_back(environment.prefix);
        return found;
    }

    std::vector<std::string> volumes() { return sql("SELECT volume_name FROM conda_scan_volumes ORDER BY 1"); }
};

TEST_F(ScanCacheTableTest, ReadsBackAScanUnderTheVolumesTrimmedName) {
    // The blanks around the volume's name and the environment's differing volume_name are there to
    // be corrected: both rows must end up under the trimmed name of the volume.
    CondaScanVolumeRow volume{" /mnt/数据 ", {"/mnt/数据", "/bind"}, true, {"/mnt/数据/conda"}, 1};
    CondaEnvCacheRow environment{.prefix = "/p",
                                 .volume_name = "elsewhere",
                                 .installation_root = "/root",
                                 .conda_version = "24.1",
                                 .on_removable = true,
                                 .name = "geo",
                                 .python_path = "/p/bin/python",
                                 .python_version = "3.11.8",
                                 .package_count = 2,
                                 .location_kind = "本机",
                                 .disk_usage_bytes = 3e10,
                                 .created_at = "created",
                                 .last_used_at = "used",
                                 .meta_file_count = 4,
                                 .meta_mtime_ms = 1'738'310'709'000,
                                 .history_hash = "hash",
                                 .pip_dist_count = 6,
                                 .pip_mtime_ms = 7,
                                 .detail_json = "{}",
                                 .scanner_revision = 8};
    ASSERT_THAT(store(volume, {environment}), Succeeds());
    // The 0 after 本机 and the -1 before hash belong to columns that the initialiser above does not
    // name. The closing 1000 of either row is the clock's time in milliseconds.
    EXPECT_THAT(sql("SELECT * FROM conda_scan_volumes; SELECT * FROM conda_env_cache"),
                ElementsAre(R"(/mnt/数据|["/mnt/数据","/bind"]|1|["/mnt/数据/conda"]|1|1000)",
                            "/p|/mnt/数据|/root|24.1|1|geo|/p/bin/python|3.11.8|2|本机|0|30000000000.0|created|used|"
                            "4|1738310709000|-1|hash|6|7|{}|8|1000"));

    // Apart from the name, what is read must equal what was given. The lookups trim too, here a
    // trailing newline and a leading blank.
    volume.volume_name = environment.volume_name = "/mnt/数据";
    EXPECT_THAT(load_scan_volume_row(connection, "/mnt/数据\n"), SucceedsWith(volume));
    EXPECT_THAT(list_env_cache_rows(connection, " /mnt/数据"), SucceedsWith(ElementsAre(environment)));
    // A volume that was never scanned is an empty optional, not an error.
    EXPECT_THAT(load_scan_volume_row(connection, "/never"), SucceedsWith(std::nullopt));
}

TEST_F(ScanCacheTableTest, RefusesABlankVolumeName) {
    EXPECT_THAT(store({" "}, {}), FailsWith(IsDatabaseError("写入扫描缓存失败：卷名为空")));
    EXPECT_THAT(load_scan_volume_row(connection, " "), FailsWith(IsDatabaseError("读取扫描缓存失败：卷名为空")));
    // Listing differs from the two calls above: a blank name gives an empty list without an error.
    EXPECT_THAT(prefixes(" "), IsEmpty());
}

TEST_F(ScanCacheTableTest, AScanReplacesOnlyThatOfItsOwnVolumeWhoseLetterCaseCounts) {
    ASSERT_THAT(store({"/media/usb"}, {{"/media/usb/a"}, {"/media/usb/b"}}), Succeeds());
    ASSERT_THAT(store({"/media/USB"}, {{"/media/USB/a"}}), Succeeds());
    // The second scan drops a, keeps b and adds c; the volume row itself changes as well, with
    // is_exe now set. The volume spelled USB must not notice.
    const CondaScanVolumeRow second{.volume_name = "/media/usb", .is_exe = true};
    ASSERT_THAT(store(second, {{"/media/usb/b"}, {"/media/usb/c"}}), Succeeds());

    EXPECT_THAT(load_scan_volume_row(connection, "/media/usb"), SucceedsWith(second));
    EXPECT_THAT(load_scan_volume_row(connection, "/media/Usb"), SucceedsWith(std::nullopt));
    EXPECT_THAT(prefixes("/media/usb"), ElementsAre("/media/usb/b", "/media/usb/c"));
    EXPECT_THAT(prefixes("/media/USB"), ElementsAre("/media/USB/a"));

    // A scan that found no environments still leaves its volume row, so the volume counts as
    // scanned.
    ASSERT_THAT(store(second, {}), Succeeds());
    EXPECT_THAT(prefixes("/media/usb"), IsEmpty());
    // Capitals sort first in byte order, hence USB before usb.
    EXPECT_THAT(volumes(), ElementsAre("/media/USB", "/media/usb"));
}

TEST_F(ScanCacheTableTest, ARowThatTheVolumeHoldsAlreadyTakesEveryValueOfTheNewScan) {
    ASSERT_THAT(store({"/v"}, {{.prefix = "/v/a", .name = "a", .detail_json = R"({"old":1})"}, {"/v/b"}}), Succeeds());
    // Moves the stored time from 1000 to 2000, which shows that the row of /v/a was written anew
    // and not left as it was.
    clock.advance(std::chrono::seconds(1));
    const CondaEnvCacheRow changed{.prefix = "/v/a", .name = "a2", .meta_file_count = 3, .detail_json = "[]"};
    // /v/a is in both scans and takes the new values, /v/b disappears, and /v/c arrives without a
    // detail, which the table holds as NULL.
    ASSERT_THAT(store({"/v"}, {changed, {"/v/c"}}), Succeeds());
    EXPECT_THAT(sql("SELECT prefix, name, meta_file_count, detail_json, cached_at_ms FROM conda_env_cache ORDER BY 1"),
                ElementsAre("/v/a|a2|3|[]|2000", "/v/c||0|NULL|2000"));

    // A prefix given twice is refused as before, and the text of our own writer is taken unchecked.
    EXPECT_THAT(store({"/v"}, {{"/v/a"}, {"/v/a"}}), FailsWith(IsDatabaseError(HasSubstr("UNIQUE"))));
    {
        auto transaction = Transaction::begin(connection).value();
        // By the usual way a lone brace would be dropped as malformed and read back as no detail;
        // the true after the list lets it through as it is.
        ASSERT_THAT(replace_volume_scan_rows(transaction, {{"/v"}, {{.prefix = "/v/a", .detail_json = "{"}}, true}),
                    Succeeds());
        ASSERT_THAT(transaction.commit(), Succeeds());
    }
    EXPECT_THAT(sql("SELECT prefix, detail_json FROM conda_env_cache"), ElementsAre("/v/a|{"));
}

TEST_F(ScanCacheTableTest, APrefixOfAnotherVolumeFailsTheScanAndLeavesTheEarlierOne) {
    ASSERT_THAT(store({"/a"}, {{"/shared"}}), Succeeds());
    ASSERT_THAT(store({"/b"}, {{"/b/old"}}), Succeeds());

    // A prefix is unique across volumes, and /shared belongs to /a. It stands second in the list,
    // so the failure comes after work on /b has begun, and the rollback has to bring /b/old back
    // and take /b/new out.
    EXPECT_THAT(store({"/b"}, {{"/b/new"}, {"/shared"}}), FailsWith(IsDatabaseError(HasSubstr("UNIQUE"))));
    EXPECT_THAT(prefixes("/a"), ElementsAre("/shared"));
    EXPECT_THAT(prefixes("/b"), ElementsAre("/b/old"));
}

TEST_F(ScanCacheTableTest, AKeptDetailStaysAsTheTableHoldsItAndAKeptRowThatIsGoneIsLeftOut) {
    CondaEnvCacheRow kept{.prefix = "/k", .name = "k", .detail_json = R"({"packages":[],"historyTransactions":[]})"};
    ASSERT_THAT(store({"/"}, {kept}), Succeeds());
    kept.name = "renamed";
    // Not JSON, and never meant to arrive: for a row marked as kept, the detail given here is
    // ignored.
    kept.detail_json = "written over";
    const CondaEnvCacheRow gone{.prefix = "/gone", .name = "gone"};
    const CondaEnvCacheRow fresh{.prefix = "/f", .name = "f", .detail_json = R"({"packages":[]})"};
    {
        auto transaction = Transaction::begin(connection).value();
        // The last list runs parallel to the environments. The row of /k is marked as kept, so it
        // takes its new name but keeps its stored detail. /gone is marked too but has no row to
        // keep, so none is made. /f is unmarked and stored whole.
        ASSERT_THAT(replace_volume_scan_rows(transaction, {{"/"}, {kept, gone, fresh}, false, {true, true, false}}),
                    Succeeds());
        ASSERT_THAT(transaction.commit(), Succeeds());
    }
    EXPECT_THAT(sql("SELECT prefix, name, detail_json FROM conda_env_cache ORDER BY prefix"),
                ElementsAre(R"(/f|f|{"packages":[]})", R"(/k|renamed|{"packages":[],"historyTransactions":[]})"));
}

TEST_F(ScanCacheTableTest, ListsByRootThenNameThenPrefix) {
    ASSERT_THAT(store({"/"}, {{.prefix = "1", .installation_root = "a", .name = "A"},
                              {.prefix = "3", .installation_root = "B", .name = "a"},
                              {.prefix = "2", .installation_root = "B", .name = "a"},
                              {.prefix = "4", .installation_root = "B", .name = "Z"}}),
                Succeeds());
    // Byte order decides at each step: root B comes before a, within B the name Z comes before a,
    // and the two rows named a fall back to their prefixes, 2 before 3.
    EXPECT_THAT(prefixes("/"), ElementsAre("4", "2", "3", "1"));
}

TEST_F(ScanCacheTableTest, KeepsOnlyADetailThatIsJsonAndWithinTheLimit) {
    // Two quotes and 8,388,606 letters make exactly 8,388,608 bytes, the largest detail that is
    // kept.
    const std::string largest = '"' + std::string(8'388'608 - 2, 'x') + '"';
    // Blanks around the text go first, the wide space U+3000 included, and the size is measured
    // after that: the largest text with a blank on either side still fits, one more letter inside
    // the quotes does not. The text must then be a single JSON value, so a second one or a zero
    // byte with a letter behind it drops it. What is kept stays as written, down to the blank
    // inside {"a": 1}.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {" \n", std::nullopt},
        {R"({"packages":[)", std::nullopt},
        {"{} {}", std::nullopt},
        {std::string("{}\0x", 4), std::nullopt},
        {"\u3000{\"a\": 1} ", "{\"a\": 1}"},
        {" " + largest + " ", largest},
        {"\"x" + largest.substr(1), std::nullopt},
    };
    for (const auto& [given, kept] : cases) {
        // Compared outside the matcher so that a failure prints the first 20 bytes and not eight
        // million.
        EXPECT_TRUE(stored_form({.detail_json = given}).detail_json == kept) << given.value_or("none").substr(0, 20);
    }
}

TEST_F(ScanCacheTableTest, ReadsTheDetailsOfRowsListedWithoutThemByTheirPrefixes) {
    ASSERT_THAT(store({"/"}, {{.prefix = "/a", .name = "a", .detail_json = R"({"a":1})"},
                              {.prefix = "/b", .name = "b", .detail_json = std::nullopt},
                              {.prefix = "/c", .name = "c", .detail_json = R"({"c":3})"}}),
                Succeeds());
    // Skip leaves the detail empty for each row, also for /a and /c, which have one in the table.
    auto rows = list_env_cache_rows(connection, "/", DetailColumn::Skip).value();
    ASSERT_EQ(rows.size(), 3U);
    for (const auto& row : rows) EXPECT_EQ(row.detail_json, std::nullopt) << row.prefix;
    // Listed in another order, and one of them gone since.
    std::swap(rows[0], rows[2]);
    sql("DELETE FROM conda_env_cache WHERE prefix = '/a'");
    // Fills the rows in place and finds them by prefix, not by position. The swap would otherwise
    // hand /c the detail of /a, and the deleted /a simply stays without one.
    ASSERT_THAT(read_env_cache_details(connection, rows), Succeeds());
    const std::pair<std::string, std::optional<std::string>> expected[] = {
        {"/c", R"({"c":3})"}, {"/b", std::nullopt}, {"/a", std::nullopt}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].prefix, expected[i].first);
        EXPECT_EQ(rows[i].detail_json, expected[i].second) << rows[i].prefix;
        // The name, which equals the prefix without its slash, shows that the other columns were
        // left alone.
        EXPECT_EQ(rows[i].name, rows[i].prefix.substr(1));
    }
}

TEST_F(ScanCacheTableTest, MendsASizeOrATimeThatTheTablesWouldRefuse) {
    // From 1000 ms, one hour back gives a negative time, which is stored as 1.
    clock.advance(-std::chrono::hours(1));
    for (const double size : {-1.0, HUGE_VAL, std::nan("")}) {
        EXPECT_EQ(stored_form({.disk_usage_bytes = size}).disk_usage_bytes, 0);
    }
    // The scans replaced one another, so each table holds one row and joining the two yields a
    // single line.
    EXPECT_THAT(sql("SELECT scanned_at_ms, cached_at_ms FROM conda_scan_volumes, conda_env_cache"), ElementsAre("1|1"));
}

TEST_F(ScanCacheTableTest, DamagedJsonNeverFailsAReadButAMistypedNumberDoes) {
    ASSERT_THAT(store({"/"}, {{"/p"}}), Succeeds());
    // Strings are picked out of an array and other elements skipped, so the first case gives a and
    // b. An object in place of an array, or text that breaks off, gives an empty list.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"(["a", 1, null, "b"])", {"a", "b"}}, {R"({"a": "b"})", {}}, {R"(["a")", {}}};
    for (const auto& [column, list] : cases) {
        sql("PRAGMA ignore_check_constraints = ON; UPDATE conda_scan_volumes SET mount_paths_json = '" + column +
            "', roots_json = '" + column + "'");
        EXPECT_THAT(load_scan_volume_row(connection, "/"), SucceedsWith(CondaScanVolumeRow{"/", list, false, list}));
    }
    // Reading hands the detail out as the table holds it, with the leading blank; trimming and
    // checking happen on writing.
    sql("UPDATE conda_env_cache SET detail_json = ' {broken'");
    EXPECT_EQ(list_env_cache_rows(connection, "/").value().at(0).detail_json, " {broken");

    // A word in a number column must not turn into 0: the whole list fails, and the error names
    // the column.
    sql("UPDATE conda_env_cache SET package_count = 'many'");
    EXPECT_THAT(list_env_cache_rows(connection, "/"), FailsWith(IsDatabaseError(HasSubstr("package_count"))));
}

TEST_F(ScanCacheTableTest, PrunesTheVolumesThatAreGoneWithTheirEnvironments) {
    for (const std::string name : {"/a", "/b", "/B"}) ASSERT_THAT(store({name}, {{name + "/env"}}), Succeeds());

    // The first name matches after trimming, /b does not cover /B, and a volume without a row is
    // passed over. That leaves /B as the one pruned.
    const std::string present[] = {" /a ", "/b", "/unscanned"};
    EXPECT_THAT(prune_scan_cache_volumes(connection, present), SucceedsWith(1u));
    EXPECT_THAT(volumes(), ElementsAre("/a", "/b"));
    EXPECT_THAT(sql("SELECT prefix FROM conda_env_cache ORDER BY 1"), ElementsAre("/a/env", "/b/env"));

    // An empty list removes whatever is left, so the list has to come from a scan that succeeded.
    EXPECT_THAT(prune_scan_cache_volumes(connection, {}), SucceedsWith(2u));
    EXPECT_THAT(sql("SELECT * FROM conda_scan_volumes; SELECT * FROM conda_env_cache"), IsEmpty());
}

TEST_F(ScanCacheTableTest, AVolumeThatCannotBePrunedKeepsItsWholeScan) {
    ASSERT_THAT(store({"/a"}, {{"/a/env"}}), Succeeds());
    // The trigger stops the deletion of the volume row. The environment must then still be there,
    // so the two deletions have to stand or fall together.
    sql("CREATE TRIGGER fault BEFORE DELETE ON conda_scan_volumes BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");

    EXPECT_THAT(prune_scan_cache_volumes(connection, {}), FailsWith(IsDatabaseError("disk trouble")));
    EXPECT_THAT(prefixes("/a"), ElementsAre("/a/env"));
}

}  // namespace
}  // namespace orbiquill::db
