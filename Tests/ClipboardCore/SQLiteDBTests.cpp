/*
 * Runs SQLiteDB against real database files in temporary folders, to fix its error texts and the
 * way values pass through binds and rows. Results carry either success or an error whose
 * description names the path or the statement. Several tests need a later step to fail after
 * earlier ones worked, so the order of their statements matters.
 */
#include "ClipboardCore/SQLiteDB.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace clipboardcore;

namespace {
SQLiteDB openIn(const testsupport::TempFolder& dir) {
    auto db = SQLiteDB::open(dir / "t.sqlite");
    EXPECT_TRUE(db) << db.error().description;
    return std::move(*db);
}
} // namespace

TEST(SQLiteDB, ErrorTextsNameTheStatementOrPath) {
    testsupport::TempFolder dir;
    // SQLite creates a missing database file but not a missing folder, which makes this open fail.
    auto missing = SQLiteDB::open(dir / "no-such-folder" / "t.sqlite");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description,
              "open " + (dir / "no-such-folder" / "t.sqlite").string() + ": unable to open database file");

    SQLiteDB db = openIn(dir);
    EXPECT_EQ(db.exec("SELEC 1").error().description, "near \"SELEC\": syntax error in: SELEC 1");
    // Text holding only a comment compiles to no statement at all. SQLite itself does not call
    // that an error, so the message is the wrapper's own.
    EXPECT_EQ(db.exec("  -- nothing\n").error().description, "no statement in:   -- nothing\n");
    ASSERT_TRUE(db.exec("CREATE TABLE t(h TEXT UNIQUE, v)"));
    ASSERT_TRUE(db.exec("INSERT INTO t(h) VALUES(?)", {SQLBind::text("a")}));
    EXPECT_EQ(db.exec("INSERT INTO t(h) VALUES(?)", {SQLBind::text("a")}).error().description,
              "UNIQUE constraint failed: t.h in: INSERT INTO t(h) VALUES(?)");
    // More values than parameters is a failure, not a silently dropped value.
    EXPECT_EQ(db.exec("INSERT INTO t(h) VALUES(?)", {SQLBind::text("b"), SQLBind::text("c")}).error().description,
              "column index out of range in: INSERT INTO t(h) VALUES(?)");
}

TEST(SQLiteDB, ValuesRoundTripWholeThroughBinds) {
    testsupport::TempFolder dir;
    SQLiteDB db = openIn(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB, n)"));
    // The length is given because a string built from the literal alone would stop at the zero
    // byte: 6 + 1 + 5 = 12.
    const std::string withNul("before\0after", 12);
    const std::string blob("\0\x01\xff\0", 4);
    ASSERT_TRUE(
        db.exec("INSERT INTO t VALUES(?,?,?,?,?)", {SQLBind::int64(-(1ll << 62)), SQLBind::dbl(0.1),
                                                    SQLBind::text(withNul), SQLBind::blob(blob), SQLBind::null()}));
    EXPECT_EQ(db.lastInsertRowID(), 1);
    int rows = 0;
    auto r = db.query("SELECT i,d,s,b,n,length(s) FROM t", {}, [&](const SQLRow& row) {
        ++rows;
        // This value needs more than 32 bits, so a narrower read on either side would lose it.
        EXPECT_EQ(row.int64(0), -(1ll << 62));
        // Exact comparison is right here: a REAL is stored as the same eight-byte double that was
        // bound.
        EXPECT_EQ(row.real(1), 0.1);
        EXPECT_EQ(row.text(2), withNul);
        EXPECT_EQ(row.blob(3), blob);
        EXPECT_TRUE(row.isNull(4));
        EXPECT_EQ(row.text(4), std::nullopt);
    });
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(rows, 1);
}

TEST(SQLiteDB, AValueTooLargeFailsTheStatement) {
    testsupport::TempFolder dir;
    SQLiteDB db = openIn(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t(s TEXT)"));
    // The limit is lowered on this connection only, and 17 characters are one more than it allows.
    sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 16);
    auto r = db.exec("INSERT INTO t VALUES(?)", {SQLBind::text(std::string(17, 'x'))});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "string or blob too big in: INSERT INTO t VALUES(?)");
    // The start value of -1 tells a callback that never ran apart from a count of zero.
    int n = -1;
    ASSERT_TRUE(db.query("SELECT COUNT(*) FROM t", {}, [&](const SQLRow& row) { n = static_cast<int>(row.int64(0)); }));
    EXPECT_EQ(n, 0); // nothing, rather than a null in its place
}

TEST(SQLiteDB, QueriesReportAFailedStep) {
    testsupport::TempFolder dir;
    SQLiteDB db = openIn(dir);
    ASSERT_TRUE(db.exec("CREATE TABLE t(v)"));
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)"));
    // abs() of the smallest integer overflows on the second row.
    ASSERT_TRUE(db.exec("UPDATE t SET v=-9223372036854775807-1 WHERE v=2"));
    // Ordering by rowid puts the good row first, so the callback runs once before the second step
    // fails. Rows already delivered are not taken back; the caller learns of the failure only from
    // the result.
    int seen = 0;
    auto r = db.query("SELECT abs(v) FROM t ORDER BY rowid", {}, [&](const SQLRow&) { ++seen; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "integer overflow in: SELECT abs(v) FROM t ORDER BY rowid");
    EXPECT_EQ(seen, 1);
}
