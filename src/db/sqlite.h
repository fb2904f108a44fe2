// A thin layer over SQLite: handles that clean up after themselves, bound parameters and type-checked columns.
// Every failure is a Database error with SQLite's text. Nothing here is safe from two threads at once.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/app_error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace orbiquill::db {

// The value of one placeholder. It borrows its text, so it is only for the argument list of a call.
struct Param {
    Param(std::integral auto number) : value(static_cast<std::int64_t>(number)) {}
    Param(double number) : value(number) {}
    Param(std::string_view text) : value(text) {}
    Param(const std::string& text) : value(std::string_view(text)) {}
    template <class T>
    Param(const std::optional<T>& maybe) : value(maybe ? Param(*maybe).value : Value()) {}

    using Value = std::variant<std::monostate, std::int64_t, double, std::string_view>;
    Value value;
};

// In the order of the placeholders' numbers.
using Params = std::initializer_list<Param>;

// The row on which a query stands.
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

    // Reads the columns, from the first on, into the targets. A value of another type or out of its target's range
    // fails, and so does NULL unless the target is optional.
    template <class... Targets>
    [[nodiscard]] Result<> read(Targets&... targets) const {
        Result<> status;
        int column = 0;
        (void)((status = read_column(column++, targets)) && ...);
        return status;
    }

private:
    Result<> read_column(int column, std::string& out) const;
    Result<> read_column(int column, std::int64_t& out) const;
    Result<> read_column(int column, std::int32_t& out) const;
    Result<> read_column(int column, bool& out) const;
    Result<> read_column(int column, double& out) const;

    template <class T>
    Result<> read_column(int column, std::optional<T>& out) const {
        out.reset();
        return is_null(column) ? Result<>() : read_column(column, out.emplace());
    }

    bool is_null(int column) const;
    Result<> refuse(int column, std::string_view expected) const;

    sqlite3_stmt* statement_;
};

// A prepared statement, which can run any number of times. It must not outlive its connection.
class Statement {
public:
    // Returns the number of rows changed.
    [[nodiscard]] Result<std::size_t> execute(Params params);
    // The visitor's first failure ends the query.
    [[nodiscard]] Result<> for_each_row(Params params, const std::function<Result<>(const Row&)>& visit);

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* handle);

    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> handle_;
};

// A text or blob value of one column, read in place: its size is known before its bytes are copied, once, to where
// the caller wants them. It must not outlive its connection, and holds a read transaction while it is open.
class StoredBytes {
public:
    std::size_t size() const;
    // The same column of another row of the table.
    [[nodiscard]] Result<> move_to(std::int64_t rowid);
    [[nodiscard]] Result<> read(char* into, std::size_t count, std::size_t offset = 0);

private:
    friend class Connection;
    explicit StoredBytes(sqlite3_blob* handle);

    std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> handle_;
};

class Connection {
public:
    // Opens the file for reading and writing, and creates it when it is missing.
    [[nodiscard]] static Result<Connection> open(const std::filesystem::path& path);

    // Whether SQLite could only open the file for reading.
    bool is_read_only() const;

    // Any number of statements without parameters.
    [[nodiscard]] Result<> execute_batch(const std::string& sql);

    [[nodiscard]] Result<Statement> prepare(std::string_view sql);

    // After a commit that leaves the write-ahead log long, SQLite copies it into the file, syncing both, before the
    // commit returns. From now on it does not: `grown` is told the log's length in pages after every commit instead.
    void watch_log_instead_of_checkpointing(std::function<void(int pages)> grown);

    // The value of `column` in the row of `table` with this rowid; it fails for a NULL or a number.
    [[nodiscard]] Result<StoredBytes> open_stored_bytes(const std::string& table, const std::string& column,
                                                        std::int64_t rowid);

    // One statement; returns the number of rows changed.
    [[nodiscard]] Result<std::size_t> execute(std::string_view sql, Params params);

    // Every row of the result, or none when one cannot be read.
    template <class T>
    [[nodiscard]] Result<std::vector<T>> query(std::string_view sql, Params params, Result<T> (*read_row)(const Row&)) {
        OQ_TRY_ASSIGN(auto statement, prepare(sql));
        std::vector<T> rows;
        OQ_TRY(statement.for_each_row(params, [&](const Row& row) -> Result<> {
            OQ_TRY_ASSIGN(rows.emplace_back(), read_row(row));
            return {};
        }));
        return rows;
    }

private:
    explicit Connection(sqlite3* handle);

    std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle_;
    // Where SQLite's hook finds it, whatever moves this connection.
    std::unique_ptr<std::function<void(int)>> log_grown_;
};

// The row reader of a query with one column.
template <class T>
Result<T> read_value(const Row& row) {
    T value{};
    OQ_TRY(row.read(value));
    return value;
}

// A deferred transaction. Unless a commit has succeeded, its end rolls it back.
class Transaction {
public:
    [[nodiscard]] static Result<Transaction> begin(Connection& connection);
    // Takes the file's write lock at once, waiting for another connection's as the busy timeout allows.
    [[nodiscard]] static Result<Transaction> begin_immediate(Connection& connection);

    Connection& connection() { return *open_on_; }
    // After a successful commit the transaction is of no further use.
    [[nodiscard]] Result<> commit();

private:
    struct Rollback {
        void operator()(Connection* connection) const;
    };

    explicit Transaction(Connection& connection) : open_on_(&connection) {}

    std::unique_ptr<Connection, Rollback> open_on_;
};

}  // namespace orbiquill::db
