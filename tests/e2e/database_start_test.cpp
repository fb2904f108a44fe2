#include "support/database.h"
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class DatabaseStartTest : public testing::Test {
protected:
    void expect_fatal_start(const std::string& log_prefix, const std::string& detail) {
        EXPECT_EQ(Headless().finish(), 101);
        const std::string message = "本地数据库异常。详情: " + detail;
        EXPECT_THAT(home.crash_log(),
                    HasSubstr("Failed to setup app: error encountered during setup hook: " + message));
        EXPECT_THAT(file_content(home.log_file()), HasSubstr("[app][ERROR] " + log_prefix + message + "\n"));
        EXPECT_THAT(file_content(home.log_file()), Not(HasSubstr("数据库已初始化")));
    }

    TempHome home;
    const fs::path database = home.database_file();
};

TEST_F(DatabaseStartTest, TheFirstStartCreatesTheDatabaseAndLogsEachStep) {
    ASSERT_EQ(Headless().finish(), 0);

    const std::string ready = "path=" + database.string() + " schema_version=4\n";
    EXPECT_THAT(file_content(home.log_file()), ContainsRegex(R"(Orbiquill started .*\[db\]\[INFO\] 数据库路径: )" +
                                                             database.string() + R"(.*\[db\]\[INFO\] SQLite 已就绪 )" +
                                                             ready + R"(.*\[app\]\[INFO\] 数据库已初始化 )" + ready));
    EXPECT_THAT(run_sql(database, "SELECT version, name FROM schema_migrations"),
                ElementsAre("1|init_gee_tasks", "2|init_conda_templates", "3|conda_templates_i18n_and_longer_text",
                            "4|init_conda_scan_cache"));
    EXPECT_THAT(run_sql(database, "PRAGMA journal_mode; PRAGMA integrity_check"), ElementsAre("wal", "ok"));
}

TEST_F(DatabaseStartTest, AFileThatIsNoDatabaseEndsStartUpAndIsKept) {
    const std::string content(4096, 'x');
    put_file(database, content);

    expect_fatal_start("数据库初始化失败: ", "file is not a database");
    EXPECT_EQ(file_content(database), content);
}

TEST_F(DatabaseStartTest, ANewerSchemaEndsStartUp) {
    put_database(database, 4);
    run_sql(database, "INSERT INTO schema_migrations VALUES (5, 'later', 1)");

    expect_fatal_start("数据库初始化失败: ", "本地数据库 schema 版本过新：db=5, app=4");
}

TEST_F(DatabaseStartTest, ASchemaThatStaysBehindEndsStartUp) {
    put_database_stuck_at_version_3(database);

    expect_fatal_start("", "schema 版本不一致: applied=3, expected=4");
}

}  // namespace
}  // namespace orbiquill::test
