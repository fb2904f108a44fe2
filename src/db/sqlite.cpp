/*
 * Wraps SQLite's C handles in owners and turns its status codes into Result errors.
 * Connection::open() gives the connection, prepare() a Statement on it, and for_each_row() binds
 * the parameters, steps through the rows and hands each to the visitor as a Row, which reads
 * columns by type and refuses a mismatch. A Transaction rolls back on destruction unless commit()
 * succeeded. Where an error text is the connection's last message, it is read at once, before
 * another call can replace it.
 */
#include "db/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace orbiquill::db {
namespace {

tl::unexpected<AppError> last_error(sqlite3* connection) {
    return fail(AppError::from_sqlite_error(sqlite3_errmsg(connection)));
}

struct Binder {
    int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, index, number); }
    int operator()(double number) const { return sqlite3_bind_double(statement, index, number); }
    int operator()(std::string_view text) const {
        // An empty view may hold a null pointer, which would be bound as NULL.
        const char* bytes = text.empty() ? "" : text.data();
        // SQLITE_STATIC makes SQLite borrow the bytes, not copy them, so the caller's text has to
        // live until the run ends.
        return sqlite3_bind_text64(statement, index, bytes, text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }

    sqlite3_stmt* statement;
    int index;
};

// Releases the locks and the borrowed texts of a statement, however its run ends.
struct EndOfRun {
    ~EndOfRun() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    sqlite3_stmt* statement;
};

}  // namespace

Result<> Row::read_column(int column, std::string& out) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return refuse(column, "text");
    // The text is fetched before its byte count: the first call may convert the value to UTF-8,
    // which changes the length. The explicit count also keeps bytes after an embedded NUL.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return last_error(sqlite3_db_handle(statement_));
    out.assign(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    return {};
}

Result<> Row::read_column(int column, std::int64_t& out) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return refuse(column, "an integer");
    out = sqlite3_column_int64(statement_, column);
    return {};
}

Result<> Row::read_column(int column, std::int32_t& out) const {
    std::int64_t number = 0;
    OQ_TRY(read_column(column, number));
    if (!std::in_range<std::int32_t>(number)) return refuse(column, "a 32-bit integer");
    out = static_cast<std::int32_t>(number);
    return {};
}

Result<> Row::read_column(int column, bool& out) const {
    std::int64_t number = 0;
    OQ_TRY(read_column(column, number));
    out = number != 0;
    return {};
}

Result<> Row::read_column(int column, double& out) const {
    const int type = sqlite3_column_type(statement_, column);
    // An expression such as COALESCE(x, 0) gives the integer 0 for a NULL x, so integers are
    // accepted as well.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return refuse(column, "a number");
    out = sqlite3_column_double(statement_, column);
    return {};
}

bool Row::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Result<> Row::refuse(int column, std::string_view expected) const {
    const char* name = sqlite3_column_name(statement_, column);
    return fail(AppError::from_sqlite_error(fmt::format("column {} does not hold {}", name ? name : "?", expected)));
}

Statement::Statement(sqlite3_stmt* handle) : handle_(handle, sqlite3_finalize) {}

Result<std::size_t> Statement::execute(Params params) {
    OQ_TRY(for_each_row(params, [](const Row&) { return Result<>(); }));
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on the connection; after
    // another kind of statement the number is left from an earlier one.
    return static_cast<std::size_t>(sqlite3_changes(sqlite3_db_handle(handle_.get())));
}

Result<> Statement::for_each_row(Params params, const std::function<Result<>(const Row&)>& visit) {
    sqlite3_stmt* statement = handle_.get();
    sqlite3* connection = sqlite3_db_handle(statement);
    // Declared before the first binding, so a failed bind or a visitor that stops early also ends
    // with a reset.
    const EndOfRun end_of_run{statement};

    int index = 0;
    for (const Param& param : params) {
        // SQLite numbers parameters from 1, hence the increment before use. One too many is an
        // error; one left out reads as NULL.
        if (std::visit(Binder{statement, ++index}, param.value) != SQLITE_OK) return last_error(connection);
    }
    int status = SQLITE_OK;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) OQ_TRY(visit(Row(statement)));
    if (status != SQLITE_DONE) return last_error(connection);
    return {};
}

StoredBytes::StoredBytes(sqlite3_blob* handle) : handle_(handle, sqlite3_blob_close) {}

std::size_t StoredBytes::size() const {
    return static_cast<std::size_t>(std::max(sqlite3_blob_bytes(handle_.get()), 0));
}

// Stays on the same table and column. After a failure SQLite aborts the handle: size() is then 0
// and further moves fail.
Result<> StoredBytes::move_to(std::int64_t rowid) {
    if (sqlite3_blob_reopen(handle_.get(), rowid) == SQLITE_OK) return {};
    // The handle's connection is not at hand once the handle fails, so its message is of the code.
    return fail(AppError::from_sqlite_error(fmt::format("cannot read row {}", rowid)));
}

Result<> StoredBytes::read(char* into, std::size_t count, std::size_t offset) {
    // The count is tested first so that the subtraction cannot wrap. Of 10 bytes, 4 at offset 6
    // are the last that fit, and offset 7 is refused. Both values then fit an int, as size() came
    // from one.
    if (count > size() || offset > size() - count) {
        return fail(AppError::from_sqlite_error(fmt::format("cannot read {} bytes at {}", count, offset)));
    }
    const int status = sqlite3_blob_read(handle_.get(), into, static_cast<int>(count), static_cast<int>(offset));
    if (status == SQLITE_OK) return {};
    return fail(AppError::from_sqlite_error(sqlite3_errstr(status)));
}

// With sqlite3_close_v2, a connection that still has statements or blobs open is freed only when
// the last of them is released.
Connection::Connection(sqlite3* handle) : handle_(handle, sqlite3_close_v2) {}

Result<Connection> Connection::open(const std::filesystem::path& path) {
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const std::string name = path.string();
    // c_str() would end at the NUL and name a different file.
    if (name.find('\0') != std::string::npos) return fail(AppError::from_sqlite_error("the file name holds a NUL"));

    sqlite3* handle = nullptr;
    const int status = sqlite3_open_v2(name.c_str(), &handle, kFlags, nullptr);
    Connection connection(handle);  // a failed open gives a handle too
    if (status != SQLITE_OK) return last_error(handle);
    return connection;
}

void Connection::watch_log_instead_of_checkpointing(std::function<void(int pages)> grown) {
    // Kept on the heap, so the pointer given to the hook stays good when the Connection is moved.
    log_grown_ = std::make_unique<std::function<void(int)>>(std::move(grown));
    // This has to come before the hook is set: automatic checkpoints use the same hook slot, so a
    // later call would remove the watcher. From here on no commit checkpoints by itself.
    sqlite3_wal_autocheckpoint(handle_.get(), 0);
    sqlite3_wal_hook(
        handle_.get(),
        [](void* watcher, sqlite3*, const char*, int pages) {
            (*static_cast<std::function<void(int)>*>(watcher))(pages);
            return SQLITE_OK;
        },
        log_grown_.get());
}

bool Connection::is_read_only() const {
    return sqlite3_db_readonly(handle_.get(), "main") == 1;
}

Result<> Connection::execute_batch(const std::string& sql) {
    if (sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return {};
    return last_error(handle_.get());
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // Compiles the first statement of the text and ignores the rest; several at once need
    // execute_batch().
    const int status = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (status != SQLITE_OK) return last_error(handle_.get());
    return Statement(statement);
}

Result<StoredBytes> Connection::open_stored_bytes(const std::string& table, const std::string& column,
                                                  std::int64_t rowid) {
    sqlite3_blob* blob = nullptr;
    const int status = sqlite3_blob_open(handle_.get(), "main", table.c_str(), column.c_str(), rowid, 0, &blob);
    StoredBytes bytes(blob);  // a failed open may give a handle too
    if (status != SQLITE_OK) return last_error(handle_.get());
    return bytes;
}

Result<std::size_t> Connection::execute(std::string_view sql, Params params) {
    OQ_TRY_ASSIGN(auto statement, prepare(sql));
    return statement.execute(params);
}

Result<Transaction> Transaction::begin(Connection& connection) {
    OQ_TRY(connection.execute_batch("BEGIN DEFERRED"));
    return Transaction(connection);
}

Result<Transaction> Transaction::begin_immediate(Connection& connection) {
    // Takes the write lock now, so a busy database fails here and not halfway through the work.
    OQ_TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    return Transaction(connection);
}

Result<> Transaction::commit() {
    // A COMMIT that fails leaves open_on_ set, so the destructor still rolls back; the release
    // after success is what prevents that ROLLBACK.
    OQ_TRY(open_on_->execute_batch("COMMIT"));
    (void)open_on_.release();
    return {};
}

void Transaction::Rollback::operator()(Connection* connection) const {
    // After some errors SQLite has already rolled back, and this fails without harm.
    (void)connection->execute_batch("ROLLBACK");
}

}  // namespace orbiquill::db
