#pragma once
// The simulated web's SQLite file: every service keeps its own tables in it, each service's
// tables at a version of their own. Values go in as bound parameters only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace simweb {

class WebDatabase {
  public:
    using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
    using Row = std::vector<Value>;

    // Opens (creating) the file; ":memory:" for one in memory. Null with `error` on failure.
    static std::unique_ptr<WebDatabase> open(const std::filesystem::path& file, std::string& error);
    ~WebDatabase();
    WebDatabase(const WebDatabase&) = delete;
    WebDatabase& operator=(const WebDatabase&) = delete;

    // Runs one statement with its parameters bound in order; the rows it gives. Throws
    // std::runtime_error on an SQL failure (a fault of the service, not of the request).
    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {});
    void run(const std::string& sql, const std::vector<Value>& params = {}) { query(sql, params); }
    std::int64_t changes() const;

    // The version of a service's tables (0 before its first start) and setting it.
    int version(const std::string& service);
    void setVersion(const std::string& service, int version);

    // Texts and numbers of a row, with a fallback for null or another kind.
    static std::string text(const Value& v, std::string fallback = {});
    static std::int64_t integer(const Value& v, std::int64_t fallback = 0);
    static double real(const Value& v, double fallback = 0);
    static bool isNull(const Value& v) { return std::holds_alternative<std::nullptr_t>(v); }

  private:
    explicit WebDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

} // namespace simweb
