/*
 * Opens database files in many conditions, such as new, older, newer, contested or unwritable, and
 * checks what the opening did to them. Most tests prepare a file with put_database or run_sql,
 * call open_database, and then look at the file through run_sql, apart from the state under test.
 * A faked clock makes the recorded migration times exact. The later tests cover how the state
 * lends its connection and how a long log is copied into the file on a separate thread.
 */
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <semaphore>
#include <thread>

#include "db/migrate.h"
#include "db/schema.h"
#include "support/database.h"
#include "support/odd_files.h"
#include "support/recorders.h"

namespace orbiquill::db {
namespace {

using namespace test;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// The template table as the release with schema version 2 left it.
constexpr char kVersion2[] = R"sql(
CREATE TABLE conda_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT, template_id TEXT NOT NULL COLLATE NOCASE UNIQUE,
    name TEXT NOT NULL CHECK (length(name) <= 10), description TEXT NOT NULL, python_version TEXT NOT NULL,
    package_names_json TEXT NOT NULL, package_count INTEGER NOT NULL, total_size_mb REAL NOT NULL,
    is_custom INTEGER NOT NULL, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL, archived_at_ms INTEGER);
CREATE INDEX idx_conda_templates_name ON conda_templates (name COLLATE NOCASE) WHERE archived_at_ms IS NULL;
CREATE VIEW v_conda_templates_active AS SELECT * FROM conda_templates WHERE archived_at_ms IS NULL;
INSERT INTO conda_templates VALUES
    (3, 'custom-a', '遥感', 'Rasters', '3.10', '["gdal"]', 1, 2.5, 1, 100, 200, NULL),
    (7, 'custom-b', 'Old', 'Gone', '3.12', '["numpy","xarray"]', 2, 40, 0, 300, 400, 500);
INSERT INTO schema_migrations VALUES (2, 'init_conda_templates', 50);
)sql";

// Starts each test with a path whose folders do not exist yet, so opening also has to create them.
class OpenDatabaseTest : public testing::Test {
protected:
    // Builds on a version 1 file, because the script records its own migration, at time 50.
    // Opening the result then has versions 3 and 4 to apply.
    void put_version_2() {
        put_database(file, 1);
        run_sql(file, kVersion2);
    }
    // Collects the schema and the migration records; equal lists before and after mean that a
    // failed run left neither changed.
    std::vector<std::string> everything() {
        return run_sql(file, "SELECT sql FROM sqlite_master; SELECT * FROM schema_migrations");
    }

    // Migrations applied during a test are stamped with this time, 1000 ms.
    FakeClock clock{std::chrono::milliseconds(1000)};
    TempDir directory;
    const fs::path file = directory.path() / "app/data/orbiquill.db";
};

TEST_F(OpenDatabaseTest, BuildsTheWholeSchemaAndConfiguresTheConnection) {
    const auto state = open_database(file).value();

    EXPECT_THAT(read_schema_version(*state), SucceedsWith(4));
    EXPECT_THAT(run_sql(file, "SELECT applied_at_ms FROM schema_migrations"), Each("1000"));
    // Names beginning with "sqlite" are left out because SQLite creates those itself.
    EXPECT_THAT(run_sql(file, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name"),
                ElementsAre("conda_env_cache", "conda_scan_volumes", "conda_templates", "gee_tasks",
                            "idx_conda_env_cache_volume", "idx_conda_templates_active_created",
                            "idx_conda_templates_name", "idx_gee_tasks_active_open", "idx_gee_tasks_failed",
                            "idx_gee_tasks_project_create_time", "idx_gee_tasks_project_state", "schema_migrations",
                            "v_conda_templates_active", "v_gee_tasks_active"));

    // These settings belong to a connection and not all of them are stored in the file, so they
    // are read through the lent connection. For SQLite, synchronous 1 is NORMAL, temp_store 2 is
    // MEMORY, and the timeout is in milliseconds.
    const std::pair<std::string, int> settings[] = {
        {"foreign_keys", 1}, {"synchronous", 1}, {"temp_store", 2}, {"busy_timeout", 5000}};
    for (const auto& [pragma, value] : settings) {
        const auto read = [sql = "PRAGMA " + pragma](Connection& lent) { return lent.query(sql, {}, read_value<int>); };
        EXPECT_THAT(state->with_connection(read), SucceedsWith(ElementsAre(value))) << pragma;
    }
}

TEST_F(OpenDatabaseTest, KeepsEveryTemplateOfVersion2) {
    put_version_2();
    ASSERT_THAT(open_database(file), Succeeds());

    // Ids, times and the archived row survive. The two NULLs after the package names are columns
    // that version 2 did not have, and 40 reads as 40.0 because the size column is REAL.
    EXPECT_THAT(run_sql(file, "SELECT * FROM conda_templates"),
                ElementsAre(R"(3|custom-a|遥感|Rasters|3.10|["gdal"]|NULL|NULL|1|2.5|1|100|200|NULL)",
                            R"(7|custom-b|Old|Gone|3.12|["numpy","xarray"]|NULL|NULL|2|40.0|0|300|400|500)"));
    // Template 7 was archived at 500, so the view leaves it out.
    EXPECT_THAT(run_sql(file, "SELECT id FROM v_conda_templates_active"), ElementsAre("3"));
    // The old record keeps its time of 50; the two migrations run here carry the clock's 1000.
    EXPECT_THAT(run_sql(file, "SELECT version, applied_at_ms FROM schema_migrations WHERE version > 1"),
                ElementsAre("2|50", "3|1000", "4|1000"));
    // Version 2 limited names to ten characters with a CHECK. This one has 26 and passes only if
    // the limit is gone.
    EXPECT_NO_THROW(run_sql(file, "UPDATE conda_templates SET name = 'longer than ten characters'"));
}

TEST_F(OpenDatabaseTest, OpensACurrentFileWithoutWritingEvenWhileAnotherConnectionWrites) {
    put_database(file, 4);
    const std::string before = file_content(file);
    {
        auto writer = Connection::open(file).value();
        // Takes the write lock, so an opening that tried to write would be blocked. The writer
        // goes away at the end of the block, and its empty transaction with it.
        ASSERT_THAT(writer.execute_batch("BEGIN IMMEDIATE"), Succeeds());
        EXPECT_THAT(open_database(file), Succeeds());
    }
    EXPECT_TRUE(file_content(file) == before);
}

// Whether the two openings collide is up to the scheduler, hence twenty trials, each on a path of
// its own.
TEST_F(OpenDatabaseTest, TwoOpeningANewFileAtOnceBothGetTheWholeSchema) {
    for (int trial = 0; trial < 20; ++trial) {
        const auto path = directory.path() / fmt::format("race{}/orbiquill.db", trial);
        // Each thread counts itself in and spins until both have, so the two calls start as close
        // together as possible.
        std::atomic<int> ready{0};
        // One slot for each thread, so the results need no lock; they are read after the inner
        // block has joined the threads.
        std::vector<Result<std::unique_ptr<DbState>>> opened(2);
        {
            std::vector<std::jthread> openers;
            for (auto& result : opened) {
                openers.emplace_back([&] {
                    ++ready;
                    while (ready < 2) std::this_thread::yield();
                    result = open_database(path);
                });
            }
        }
        for (const auto& result : opened) ASSERT_THAT(result, Succeeds()) << trial;
        // The highest version equals the number of rows only if each migration was recorded once.
        EXPECT_THAT(run_sql(path, "SELECT MAX(version), COUNT(*) FROM schema_migrations"),
                    ElementsAre(fmt::format("{}|{}", kSchemaVersion, kSchemaVersion)));
    }
}

TEST_F(OpenDatabaseTest, LeavesANewerFileUntouchedInEitherJournalMode) {
    put_database(file, 4);
    // Pretends that a later release, with version 5, has used the file.
    run_sql(file, "INSERT INTO schema_migrations VALUES (5, 'later', 1)");
    for (const std::string mode : {"WAL", "DELETE"}) {
        // Switching to or from WAL is recorded in the file, so it must happen before the bytes are
        // taken for comparison.
        run_sql(file, "PRAGMA journal_mode = " + mode);
        const std::string before = file_content(file);

        EXPECT_THAT(open_database(file), FailsWith(IsDatabaseError("本地数据库 schema 版本过新：db=5, app=4")));
        EXPECT_TRUE(file_content(file) == before) << mode;
    }
}

TEST_F(OpenDatabaseTest, AFailingMigrationTakesTheEarlierOnesOfItsRunWithIt) {
    put_version_2();
    // Takes the name of an index that version 4 creates. Version 3 therefore succeeds first, and
    // the test can see whether it is undone along with version 4.
    run_sql(file, "CREATE TABLE idx_conda_env_cache_volume (in_the_way)");
    const auto before = everything();

    EXPECT_THAT(open_database(file),
                FailsWith(IsDatabaseError("应用迁移 v4 (init_conda_scan_cache) 失败: there is already a table named "
                                          "idx_conda_env_cache_volume")));
    EXPECT_EQ(everything(), before);
    // The templates are checked on their own, since everything() does not read their rows.
    EXPECT_THAT(run_sql(file, "SELECT id FROM conda_templates ORDER BY id"), ElementsAre("3", "7"));
}

TEST_F(OpenDatabaseTest, AMigrationThatCannotBeRecordedIsRolledBack) {
    put_version_2();
    const auto before = everything();
    // Moves the clock from 1000 ms to -3599000 ms. The CHECK refuses that time, so the migration's
    // own statements run but its record cannot be written.
    clock.advance(-std::chrono::hours(1));

    EXPECT_THAT(
        open_database(file),
        FailsWith(IsDatabaseError(StartsWith("记录迁移 v3 (conda_templates_i18n_and_longer_text) 失败: CHECK"))));
    EXPECT_EQ(everything(), before);
}

TEST_F(OpenDatabaseTest, RefusesAFaultyListOfMigrations) {
    // A name of blanks counts as missing, and going from 1 to 3 skips a version.
    const std::pair<Migration, std::string> cases[] = {
        {{2, " ", "CREATE TABLE b (x)"}, "迁移 v2 缺少 name"},
        {{3, "third", "CREATE TABLE b (x)"}, "迁移版本不连续：current=1, next=3"},
    };
    auto connection = Connection::open(directory.path() / "other.db").value();
    for (const auto& [second, error] : cases) {
        // The first migration is valid in both lists; its table must still not exist afterwards,
        // because a faulty list is refused as a whole.
        const Migration migrations[] = {{1, "first", "CREATE TABLE a (x)"}, second};
        EXPECT_THAT(migrate(connection, migrations), FailsWith(IsDatabaseError(error)));
        EXPECT_THAT(connection.execute_batch("SELECT * FROM a"), FailsWith(IsDatabaseError("no such table: a")));
    }
}

TEST_F(OpenDatabaseTest, NamesThePathThatCannotBeUsed) {
    put_file(file.parent_path(), "a file in the folder's place");
    EXPECT_THAT(open_database(file),
                FailsWith(IsDatabaseError(StartsWith("无法创建数据库目录 " + file.parent_path().string() + ": "))));
    // A directory cannot be opened as a database. The other path contains a zero byte, kept by the
    // explicit length, and must be refused instead of being cut off at "a".
    for (const fs::path& path : {directory.path(), directory.path() / std::string("a\0b", 3)}) {
        EXPECT_THAT(open_database(path),
                    FailsWith(IsDatabaseError(StartsWith("无法打开数据库 " + path.string() + ": "))));
    }

    const ScopedEnv no_home("HOME", std::nullopt);
    // The data folder can come from either variable, so both are unset to make the lookup fail.
    const ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    EXPECT_THAT(init_database(), FailsWith(IsDatabaseError(StartsWith("无法解析应用数据目录 (app_data_dir): "))));
}

TEST_F(OpenDatabaseTest, WarnsWhenTheFileOrItsFolderCannotBeWritten) {
    ASSERT_THAT(open_database(file), Succeeds());
    // Starts after the first opening, so only the messages of the second are counted.
    const LogCapture log;
    // The folder is tried only if the file could be made unwritable; if either fails, the test is
    // skipped further down.
    const bool forbidden = forbid_writing(file) && forbid_writing(file.parent_path());
    std::ignore = open_database(file);  // reading may still work
    // Permissions come back before the skip and the checks, whichever way the test ends, so that
    // the temporary folder can be deleted.
    allow_writing(file.parent_path());
    allow_writing(file);
    if (!forbidden) GTEST_SKIP() << "this file system cannot make the file unwritable";

    EXPECT_EQ(log.count("[db][WARN] 数据库文件不可写，写入将失败: " + file.string()), 1u);
    EXPECT_EQ(log.count("[db][WARN] 数据库目录不可写，写入将失败: " + file.parent_path().string()), 1u);
}

using DbStateTest = DatabaseTest;

TEST_F(DbStateTest, WarnsAtEachCallAfterAnExceptionAndGoesOn) {
    const LogCapture log;
    // An error that is returned is an ordinary outcome and causes no warning later; only an
    // exception does.
    EXPECT_THAT(state->with_connection([](Connection& lent) { return lent.execute_batch("nonsense"); }),
                FailsWith(IsDatabaseError(HasSubstr("syntax error"))));
    const auto throw_halfway = [](Connection& lent) {
        // Destroyed while the exception travels out, which rolls the deletion back. That is why
        // the version can still be read as 4 below.
        const auto transaction = Transaction::begin(lent).value();
        EXPECT_THAT(lent.execute_batch("DELETE FROM schema_migrations"), Succeeds());
        throw std::out_of_range("unexpected");
    };
    EXPECT_THROW(state->with_connection(throw_halfway), std::out_of_range);
    // The exception itself logs nothing; the warning appears when the connection is next borrowed.
    EXPECT_THAT(log.lines(), IsEmpty());

    const std::string warning = "[db][WARN] 数据库连接锁曾被毒化，已恢复内层 Connection";
    EXPECT_THAT(read_schema_version(*state), SucceedsWith(4));
    EXPECT_THAT(log.lines(), ElementsAre(warning));
    // The mark is not cleared by a successful call, so the same warning comes again.
    EXPECT_THAT(read_schema_version(*state), SucceedsWith(4));
    EXPECT_THAT(log.lines(), ElementsAre(warning, warning));
}

TEST_F(DbStateTest, LendsTheConnectionToOneThreadAtATime) {
    sql("CREATE TABLE counter AS SELECT 0 AS n");
    const auto increment = [](Connection& lent) {
        // Reading and writing are separate statements with a yield between them. If two threads
        // held the connection together, both could see the same number and one increment would be
        // lost; 4 threads of 25 rounds must reach 100.
        const int seen = lent.query("SELECT n FROM counter", {}, read_value<int>).value().at(0);
        std::this_thread::yield();
        return lent.execute("UPDATE counter SET n = ?1", {seen + 1});
    };
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round) EXPECT_THAT(state->with_connection(increment), Succeeds());
        });
    }
    // Joins the threads before the total is read.
    threads.clear();
    EXPECT_THAT(sql("SELECT n FROM counter"), ElementsAre("100"));
}

// The checkpoint thread waits in its hook until the test lets it go on.
std::binary_semaphore checkpoint_entered{0};
std::binary_semaphore checkpoint_may_go_on{0};

TEST_F(OpenDatabaseTest, ACommitThatLeavesTheLogLongReturnsBeforeTheLogIsCopiedIntoTheFileWhichFollowsApart) {
    // The hook holds the checkpoint thread while the test looks at the file. If the commit waited
    // for the copying, with_connection could not return, because the hook is released only further
    // down.
    auto state = open_database(file).value();
    state->checkpoint_apart();
    // The plus sign turns the lambda into a plain function pointer, which cannot capture anything;
    // the semaphores are globals for that reason.
    set_checkpoint_hook_for_tests(+[] {
        checkpoint_entered.release();
        checkpoint_may_go_on.acquire();
    });
    // Size of the main file without its log, taken before the large insert.
    const auto before = fs::file_size(file);
    // Some 8 MB, well beyond the thousand pages at which SQLite would copy the log at once.
    ASSERT_TRUE(state->with_connection([](Connection& connection) {
        // Writes 2000 blobs of 4000 random bytes, 8000000 bytes in all.
        return connection.execute_batch(
            "CREATE TABLE filler (bytes BLOB);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
            "INSERT INTO filler SELECT randomblob(4000) FROM n;");
    }));

    ASSERT_TRUE(checkpoint_entered.try_acquire_for(kPatience));
    // Committed, readable elsewhere, and still only in the log.
    EXPECT_THAT(run_sql(file, "SELECT count(*) FROM filler"), ElementsAre("2000"));
    // The rows are visible to another connection although the main file has not grown, so they are
    // being read from the log.
    EXPECT_EQ(fs::file_size(file), before);
    checkpoint_may_go_on.release();
    // 6 << 20 is 6291456, safely under the 8000000 bytes inserted, so the exact page overhead does
    // not matter. The copying runs on its own thread, hence the polling.
    EXPECT_TRUE(eventually([&] { return fs::file_size(file) > before + (6 << 20); }));
    // The hook outlives the state, so it is removed to keep later tests from stopping in it.
    set_checkpoint_hook_for_tests(nullptr);
}

TEST_F(OpenDatabaseTest, AStateThatCheckpointsApartEndsWhileItsThreadWaits) {
    auto state = open_database(file).value();
    state->checkpoint_apart();
    ASSERT_TRUE(state->with_connection([](Connection& connection) {
        return connection.execute_batch("CREATE TABLE small (x); INSERT INTO small VALUES (1);");
    }));
    // Destroying the state has to end its waiting thread; if it did not, the test would hang here.
    // The row committed before must still be readable afterwards.
    state.reset();
    EXPECT_THAT(run_sql(file, "SELECT x FROM small"), ElementsAre("1"));
}

}  // namespace
}  // namespace orbiquill::db
