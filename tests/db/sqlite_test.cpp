/*
 * Tests the layer over SQLite by sending values through real queries: texts must return unchanged,
 * columns must have the type that is asked for, and a failed commit must leave nothing behind.
 */
#include "support/database.h"

namespace orbiquill::db {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

class SqliteTest : public DatabaseTest {
protected:
    // Evaluates one expression as a single row. The column is called x, the name that the
    // conversion errors quote, and a failed query returns before the row is read.
    template <class T>
    Result<T> select(const std::string& expression, Params params = {}) {
        OQ_TRY_ASSIGN(const auto rows, connection.query("SELECT " + expression + " AS x", params, read_value<T>));
        return rows.at(0);
    }
};

TEST_F(SqliteTest, BoundTextsComeBackByteForByte) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte inside "a\0b". The default view must come back as an empty
    // text and not as NULL, which std::string refuses.
    for (const auto text : {std::string_view(), "'); DROP TABLE gee_tasks; --"sv, "a\0b"sv, "遥感"sv}) {
        EXPECT_THAT(select<std::string>("?1", {text}), SucceedsWith(text));
    }
    EXPECT_THAT(select<std::optional<std::string>>("?1", {std::optional<std::string>()}), SucceedsWith(std::nullopt));
}

TEST_F(SqliteTest, ConvertsNoColumnButAnIntegerToANumber) {
    // x'41' is a blob, '1' a text, and 2147483648 one too many for an int32. Integers do convert
    // to double, and to bool, where -7 is true.
    const auto refused = FailsWith(IsDatabaseError(HasSubstr("column x does not hold")));
    EXPECT_THAT(select<std::string>("NULL"), refused);
    EXPECT_THAT(select<std::optional<std::string>>("x'41'"), refused);
    EXPECT_THAT(select<std::int64_t>("1.5"), refused);
    EXPECT_THAT(select<std::int32_t>("2147483648"), refused);
    EXPECT_THAT(select<bool>("'1'"), refused);
    EXPECT_THAT(select<double>("'1'"), refused);
    EXPECT_THAT(select<double>("2"), SucceedsWith(2.0));
    EXPECT_THAT(select<bool>("-7"), SucceedsWith(true));
}

TEST_F(SqliteTest, ATransactionWhoseCommitFailsIsRolledBack) {
    // The deferred reference is checked at commit and not at the insert, so the commit is the step
    // that fails.
    sql("CREATE TABLE node (id PRIMARY KEY, parent REFERENCES node DEFERRABLE INITIALLY DEFERRED)");
    const auto store = [&](int id, int parent) -> Result<> {
        OQ_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
        OQ_TRY(connection.execute("INSERT INTO node VALUES (?1, ?2)", {id, parent}));
        return transaction.commit();
    };
    EXPECT_THAT(store(1, 9), FailsWith(IsDatabaseError("FOREIGN KEY constraint failed")));
    // Row 2 refers to itself and is valid. Its transaction can only begin if the failed one has
    // really ended.
    EXPECT_THAT(store(2, 2), Succeeds());
    EXPECT_THAT(sql("SELECT id FROM node"), ElementsAre("2"));
}

}  // namespace
}  // namespace orbiquill::db
