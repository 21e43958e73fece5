/*
 * Wraps a SQLite connection and its statements so that both are released on every path. exec and
 * query both go through prepare, which compiles the SQL, binds the values and hands over a
 * statement ready to step; exec steps it once, query until the rows end. Failures come back as
 * values holding SQLite's message and code. A moved-from connection holds null, and running a
 * statement on it gives an error instead of reaching SQLite.
 */
#include "ClipboardCore/SQLiteDB.h"

#include <sqlite3.h>

#include <climits>
#include <memory>
#include <utility>

namespace clipboardcore {

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::unexpected<SQLiteError> failure(std::string message, std::string_view sql, int code) {
    return std::unexpected(SQLiteError{std::move(message) + " in: " + std::string(sql), code});
}

} // namespace

// Has to be asked before the value is read: SQLite leaves the column type undefined once a read
// has converted the value.
bool SQLRow::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// SQLite gives 0 for a null column, so only isNull tells null from a stored 0.
std::int64_t SQLRow::int64(int column) const { return sqlite3_column_int64(statement_, column); }

double SQLRow::real(int column) const { return sqlite3_column_double(statement_, column); }

std::optional<std::string> SQLRow::text(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    int n = sqlite3_column_bytes(statement_, column); // after the text call: the UTF-8 length
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string_view> SQLRow::textView(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    int n = sqlite3_column_bytes(statement_, column);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

std::optional<std::string> SQLRow::blob(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* p = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    int n = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob; that becomes an empty string, while
    // absent is kept for a null column.
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

SQLResult<SQLiteDB> SQLiteDB::open(const std::filesystem::path& path, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually provides a handle even when opening fails. The message is copied out of
        // it before the close, which also accepts a null handle.
        std::string message = db ? sqlite3_errmsg(db) : "no db";
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        return std::unexpected(SQLiteError{"open " + path.string() + ": " + message, code});
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return SQLiteDB(db);
}

SQLiteDB::SQLiteDB(SQLiteDB&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SQLiteDB& SQLiteDB::operator=(SQLiteDB&& other) noexcept {
    // Without this test, moving an object onto itself would close its own connection.
    if (this != &other) {
        if (db_) sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

SQLiteDB::~SQLiteDB() {
    if (db_) sqlite3_close(db_);
}

std::string SQLiteDB::message() const { return db_ ? sqlite3_errmsg(db_) : "no db"; }

int SQLiteDB::errorCode() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }

std::int64_t SQLiteDB::lastInsertRowID() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

SQLResult<sqlite3_stmt*> SQLiteDB::prepare(std::string_view sql, std::span<const SQLBind> binds) {
    if (!db_) return failure("no db", sql, SQLITE_MISUSE);
    // The length is passed to SQLite as an int, so a longer statement has to be refused before the
    // cast.
    if (sql.size() > INT_MAX) return failure("statement too long", sql, SQLITE_TOOBIG);
    sqlite3_stmt* raw = nullptr;
    // Compiles the first statement only, as the position where it ends is not asked for; pass one
    // statement per call.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return failure(message(), sql, errorCode());
    }
    if (!raw) return failure("no statement", sql, SQLITE_MISUSE); // only white space or comments
    // From here on a failed bind finalizes the statement when it returns.
    StatementHandle statement(raw);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const SQLBind& b = binds[i];
        // SQLite numbers parameters from 1, so binds[0] goes to parameter 1. A parameter without a
        // bind stays null.
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (b.kind) {
        case SQLBind::Kind::null: rc = sqlite3_bind_null(raw, index); break;
        case SQLBind::Kind::integer: rc = sqlite3_bind_int64(raw, index, b.integer); break;
        case SQLBind::Kind::real: rc = sqlite3_bind_double(raw, index, b.real); break;
        case SQLBind::Kind::text:
            // Bound with its byte length, so a text holding NUL characters is stored whole.
            rc = sqlite3_bind_text64(raw, index, b.bytes.data(), b.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case SQLBind::Kind::blob:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, here and for text, so the binds may be
            // gone before the statement is stepped.
            rc = sqlite3_bind_blob64(raw, index, b.bytes.data(), b.bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        // A value SQLite refuses (too big, no such parameter) fails the statement rather than
        // silently storing null in its place.
        if (rc != SQLITE_OK) return failure(sqlite3_errstr(rc), sql, rc);
    }
    // Ownership passes to the caller, which must finalize the statement; exec and query wrap it in
    // a handle at once.
    return statement.release();
}

SQLResult<> SQLiteDB::exec(std::string_view sql, std::span<const SQLBind> binds) {
    auto prepared = prepare(sql, binds);
    if (!prepared) return std::unexpected(prepared.error());
    StatementHandle statement(*prepared);
    int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(message(), sql, errorCode());
    return {};
}

SQLResult<> SQLiteDB::query(std::string_view sql, std::span<const SQLBind> binds,
                            const std::function<void(const SQLRow&)>& onRow) {
    auto prepared = prepare(sql, binds);
    if (!prepared) return std::unexpected(prepared.error());
    StatementHandle statement(*prepared);
    // One row object serves the whole query: it reads whatever row the statement is on, so onRow
    // must copy what it wants to keep.
    SQLRow row(statement.get());
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) onRow(row);
    // The error may come after some rows were already passed to onRow, so a caller that collects
    // rows must drop them on failure.
    if (rc != SQLITE_DONE) return failure(message(), sql, errorCode());
    return {};
}

} // namespace clipboardcore
