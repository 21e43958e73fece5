/*
 * Wraps one SQLite connection: open() creates the file and the table of versions, query()
 * prepares, binds, steps and finalizes a statement, and run(), version() and setVersion() go
 * through query(). Parameters and results share one variant type, so a cell read from a row can be
 * bound again as it is. text(), integer() and real() turn a cell into a plain value.
 */
#include "SimulatedWeb/Server/WebDatabase.h"

#include <sqlite3.h>

#include <stdexcept>

namespace simweb {

std::unique_ptr<WebDatabase> WebDatabase::open(const std::filesystem::path& file, std::string& error) {
    sqlite3* db = nullptr;
    // FULLMUTEX puts SQLite in serialized mode, so threads may share this one connection.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails: the message is read from it
        // before it is closed, and a null handle means there was no memory for one.
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Another connection's lock is waited for up to 2000 ms before a statement fails as busy.
    sqlite3_busy_timeout(db, 2000);
    // From here `out` owns the handle, so a failure in the setup statements closes it through the
    // destructor.
    std::unique_ptr<WebDatabase> out(new WebDatabase(db));
    try {
        out->run("PRAGMA journal_mode=WAL");
        out->run("CREATE TABLE IF NOT EXISTS service_versions (service TEXT PRIMARY KEY, version INTEGER NOT NULL)");
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    return out;
}

WebDatabase::~WebDatabase() { sqlite3_close(db_); }

std::vector<WebDatabase::Row> WebDatabase::query(const std::string& sql, const std::vector<Value>& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL: ") + sqlite3_errmsg(db_));
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers its parameters from 1: params[0] binds to the first `?`.
        const int at = static_cast<int>(i) + 1;
        const Value& v = params[i];
        if (auto* n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(st, at, *n);
        else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, at, *d);
        else if (auto* s = std::get_if<std::string>(&v))
            sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(st, at);
    }
    std::vector<Row> rows;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            std::string message = sqlite3_errmsg(db_);
            sqlite3_finalize(st);
            throw std::runtime_error("SQL: " + message);
        }
        Row row;
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, c))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, c)); break;
            case SQLITE_NULL: row.emplace_back(nullptr); break;
            default: {
                // Text and blobs both land here. The text is fetched before the byte count, since
                // fetching may convert the value; with the count given, embedded zero bytes
                // survive.
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

std::int64_t WebDatabase::changes() const { return sqlite3_changes64(db_); }

int WebDatabase::version(const std::string& service) {
    auto rows = query("SELECT version FROM service_versions WHERE service = ?", {service});
    return rows.empty() ? 0 : static_cast<int>(integer(rows[0][0]));
}

void WebDatabase::setVersion(const std::string& service, int version) {
    run("INSERT INTO service_versions (service, version) VALUES (?, ?) ON CONFLICT(service) DO UPDATE SET version = excluded.version",
        {service, static_cast<std::int64_t>(version)});
}

std::string WebDatabase::text(const Value& v, std::string fallback) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return fallback;
}
std::int64_t WebDatabase::integer(const Value& v, std::int64_t fallback) {
    if (auto* n = std::get_if<std::int64_t>(&v)) return *n;
    // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    return fallback;
}
double WebDatabase::real(const Value& v, double fallback) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
    return fallback;
}

} // namespace simweb
