/*
 * Runs the row functions of the template table against a database and compares both what they
 * return and the raw columns. The fixture's helpers fix the package count at 1 and the size at
 * 2.5, which leaves texts, ids and order to the tests; raw SQL sets up states that an insert does
 * not produce. A clock moved by the tests decides the times in the rows.
 */
#include "features/templates/template_store.h"

#include <cmath>

#include "support/database.h"

namespace orbiquill::db {
namespace {

using namespace test;
using namespace std::chrono_literals;
using conda::StoredCustomTemplate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using TextMap = std::map<std::string, std::string>;

StoredCustomTemplate custom(std::string id) {
    return {std::move(id), "Rasters", "For rasters", "3.11", {"gdal"}};
}

// The character takes three bytes in UTF-8, so 64 of them make 192 bytes and a limit counted in
// bytes would show.
std::string chinese(int characters) {
    std::string text;
    while (characters-- > 0) text += "遥";
    return text;
}

class TemplateTableTest : public DatabaseTest {
protected:
    Result<> insert(const StoredCustomTemplate& row) { return insert_template_row(connection, row, 1, 2.5); }
    Result<bool> update(const StoredCustomTemplate& row) { return update_template_row(connection, row, 1, 2.5); }
    std::vector<StoredCustomTemplate> listed() { return list_template_rows(connection).value(); }
    std::vector<std::string> rows() { return sql("SELECT * FROM conda_templates"); }
};

TEST_F(TemplateTableTest, InsertsTrimmedTextsAndUpdatesAllButTheIdAndTheCreationTime) {
    const TextMap names{{"zh-CN", "栅格"}, {"en-US", "R"}};
    const TextMap descriptions{{"fr-FR", "D"}};
    ASSERT_THAT(insert({" Id ", "\u3000N ", " D\n", " 3.10 ", {"b ", "a", "a"}, names, descriptions}), Succeeds());
    // Package names are stored untouched, space and duplicate included, while the other texts lose
    // their outer whitespace, the wide U+3000 too.
    EXPECT_THAT(rows(), ElementsAre(R"(1|Id|N|D|3.10|["b ","a","a"]|{"en-US":"R","zh-CN":"栅格"}|{"fr-FR":"D"})"
                                    "|1|2.5|1|1000|1000|NULL"));
    EXPECT_THAT(listed(),
                ElementsAre(StoredCustomTemplate{"Id", "N", "D", "3.10", {"b ", "a", "a"}, names, descriptions}));

    clock.advance(1s);
    // The id " ID" finds the row stored as Id, whose spelling stays. An empty map and an omitted
    // one both end as NULL, and only the second time moves, from 1000 to 2000.
    EXPECT_THAT(update_template_row(connection, {" ID", "M ", " E", "3.12", {"c"}, TextMap{}}, 0, 7),
                SucceedsWith(true));
    EXPECT_THAT(rows(), ElementsAre(R"(1|Id|M|E|3.12|["c"]|NULL|NULL|0|7.0|1|1000|2000|NULL)"));
}

TEST_F(TemplateTableTest, RefusesWhatTheTableCannotHoldAndCountsCharactersNotBytes) {
    const StoredCustomTemplate longest{"a", chinese(64), chinese(500), "3.11", {"gdal"}};
    ASSERT_THAT(insert(longest), Succeeds());

    // Several rows are wrong in later fields as well, which fixes the order of the checks: id,
    // name, description, Python version, packages.
    const std::pair<StoredCustomTemplate, std::string> cases[] = {
        {{" ", "", "", "", {}}, "template_id 为空"},
        {{"a", " ", "", "", {}}, "name 无效"},
        {{"a", chinese(65), "d", "3.11", {"gdal"}}, "name 无效"},
        {{"a", "n", " ", "", {}}, "description 无效"},
        {{"a", "n", chinese(501), "3.11", {"gdal"}}, "description 无效"},
        {{"a", "n", "d", "3.9", {}}, "python_version 无效"},
        {{"a", "n", "d", "3.13", {"gdal"}}, "python_version 无效"},
        {{"a", "n", "d", "3.11", {}}, "package_names 为空"},
    };
    for (const auto& [bad, reason] : cases) {
        EXPECT_THAT(insert(bad), FailsWith(IsDatabaseError("落盘失败：" + reason)));
        EXPECT_THAT(update(bad), FailsWith(IsDatabaseError("更新失败：" + reason)));
    }
    EXPECT_THAT(insert(custom("A")), FailsWith(IsDatabaseError(HasSubstr("UNIQUE constraint failed"))));
    EXPECT_THAT(listed(), ElementsAre(longest));
}

TEST_F(TemplateTableTest, StoresASizeThatIsNoneAsZero) {
    for (const double size : {-1.0, HUGE_VAL, std::nan("")}) {
        // The size doubles as the id, since the three rows need distinct ones; DISTINCT then folds
        // them into one line. The count is the largest unsigned 32-bit value.
        ASSERT_THAT(insert_template_row(connection, custom(std::to_string(size)), 4'294'967'295, size), Succeeds());
    }
    EXPECT_THAT(sql("SELECT DISTINCT package_count, total_size_mb FROM conda_templates"),
                ElementsAre("4294967295|0.0"));
}

TEST_F(TemplateTableTest, ListsOldestFirstAndThenInOrderOfInsertion) {
    for (const auto* id : {"c", "a"}) ASSERT_THAT(insert(custom(id)), Succeeds());
    // The row b is inserted last but a millisecond earlier; c and a share a time and keep their
    // insertion order, not the alphabet's.
    clock.advance(-1ms);
    ASSERT_THAT(insert(custom("b")), Succeeds());
    EXPECT_THAT(listed(), ElementsAre(custom("b"), custom("c"), custom("a")));
}

TEST_F(TemplateTableTest, ArchivedAndPresetRowsAreNeitherListedNorUpdatedButCanBeDeleted) {
    for (const auto* id : {"archived", "preset"}) ASSERT_THAT(insert(custom(id)), Succeeds());
    sql("UPDATE conda_templates SET archived_at_ms = 1000 WHERE template_id = 'archived';"
        "UPDATE conda_templates SET is_custom = 0 WHERE template_id = 'preset'");
    const auto before = rows();
    // With the clock moved, an update that touched a row would show as a new time in the
    // comparison with before.
    clock.advance(1s);

    EXPECT_THAT(listed(), IsEmpty());
    for (const auto* id : {"archived", "preset", "missing"}) EXPECT_THAT(update(custom(id)), SucceedsWith(false));
    // The percent sign would match the rows if the id were used as a LIKE pattern.
    for (const auto* id : {"", " ", "missing", "%"}) {
        EXPECT_THAT(delete_template_row(connection, id), SucceedsWith(false));
    }
    EXPECT_EQ(rows(), before);

    for (const auto* id : {" ARCHIVED ", "preset"})
        EXPECT_THAT(delete_template_row(connection, id), SucceedsWith(true));
    EXPECT_THAT(rows(), IsEmpty());
}

TEST_F(TemplateTableTest, DamagedJsonReadsAsNothingButAMistypedTextFailsTheListing) {
    auto row = custom("a");
    ASSERT_THAT(insert(row), Succeeds());
    // The table's own checks have to be off to store such values. One wrong element voids the
    // whole list: "gdal" is lost along with the 1.
    sql(R"(PRAGMA ignore_check_constraints = ON; UPDATE conda_templates SET package_names_json = '["gdal", 1]',
           names_i18n_json = '{"en-US": 1}', descriptions_i18n_json = ' ')");
    row.package_names.clear();
    EXPECT_THAT(listed(), ElementsAre(row));

    // The blob holds the letter A but is not of type text, and that is an error, not an empty
    // value.
    sql("PRAGMA ignore_check_constraints = ON; UPDATE conda_templates SET description = x'41'");
    EXPECT_THAT(list_template_rows(connection), FailsWith(IsDatabaseError(HasSubstr("description"))));
}

}  // namespace
}  // namespace orbiquill::db
