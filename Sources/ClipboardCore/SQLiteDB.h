#pragma once
// A thin layer over one SQLite connection: open a file database, run a statement with bound
// parameters, read the rows of a query. Every value reaches SQLite through a bound
// parameter, never inside the SQL text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace clipboardcore {

// A failure of the database layer; `description` is also its printed form:
//   "open <path>: <message>" when opening fails,
//   "<message> in: <sql>" when preparing, binding or stepping a statement fails,
// where the message is SQLite's for the connection, or "no db" when there is none.
struct SQLiteError {
    std::string description;
    // SQLite's extended result code for the failure; 0 when it did not come from SQLite.
    int code = 0;
    const std::string& what() const { return description; }
    bool operator==(const SQLiteError&) const = default;
};

template <class T = void> using SQLResult = std::expected<T, SQLiteError>;

// One value bound to a statement parameter.
struct SQLBind {
    enum class Kind { null, integer, real, text, blob };
    Kind kind = Kind::null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // text (UTF-8, may hold NUL characters) or blob

    static SQLBind null() { return {}; }
    static SQLBind int64(std::int64_t v) { return {Kind::integer, v, 0, {}}; }
    static SQLBind dbl(double v) { return {Kind::real, 0, v, {}}; }
    static SQLBind text(std::string v) { return {Kind::text, 0, 0, std::move(v)}; }
    static SQLBind blob(std::string v) { return {Kind::blob, 0, 0, std::move(v)}; }
    // Null when absent.
    static SQLBind textOrNull(const std::optional<std::string>& v) { return v ? text(*v) : null(); }
    static SQLBind blobOrNull(const std::optional<std::string>& v) { return v ? blob(*v) : null(); }

    bool operator==(const SQLBind&) const = default;
};

// The current row of a query, read by column position.
class SQLRow {
  public:
    explicit SQLRow(sqlite3_stmt* statement) : statement_(statement) {}
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    // Text or blob bytes, whole (NUL characters included); absent for null.
    std::optional<std::string> text(int column) const;
    std::optional<std::string> blob(int column) const;
    // The text without a copy, valid until the next step; absent for null.
    std::optional<std::string_view> textView(int column) const;

  private:
    sqlite3_stmt* statement_;
};

class SQLiteDB {
  public:
    static constexpr int defaultBusyTimeoutMs = 2000;

    // Opens or creates the database file (read-write, create, full mutex) and sets a busy
    // timeout, 2000 ms unless told otherwise.
    static SQLResult<SQLiteDB> open(const std::filesystem::path& path, int busyTimeoutMs = defaultBusyTimeoutMs);

    SQLiteDB(SQLiteDB&& other) noexcept;
    SQLiteDB& operator=(SQLiteDB&& other) noexcept;
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;
    ~SQLiteDB(); // closes the connection

    // Prepares, binds, steps once and finalizes; a step that gives neither a row nor done fails.
    SQLResult<> exec(std::string_view sql, std::span<const SQLBind> binds = {});
    SQLResult<> exec(std::string_view sql, std::initializer_list<SQLBind> binds) {
        return exec(sql, std::span<const SQLBind>(binds.begin(), binds.size()));
    }
    // Runs a query and calls `onRow` for every row; ends in error unless stepping ends "done".
    SQLResult<> query(std::string_view sql, std::span<const SQLBind> binds,
                      const std::function<void(const SQLRow&)>& onRow);
    SQLResult<> query(std::string_view sql, std::initializer_list<SQLBind> binds,
                      const std::function<void(const SQLRow&)>& onRow) {
        return query(sql, std::span<const SQLBind>(binds.begin(), binds.size()), onRow);
    }

    std::int64_t lastInsertRowID() const;
    sqlite3* handle() const { return db_; }

  private:
    explicit SQLiteDB(sqlite3* db) : db_(db) {}
    std::string message() const;
    int errorCode() const;
    SQLResult<sqlite3_stmt*> prepare(std::string_view sql, std::span<const SQLBind> binds);

    sqlite3* db_ = nullptr;
};

} // namespace clipboardcore
