/*
 * Exercises the SQLite wrapper against real databases: result codes become typed exceptions, bound
 * values are read back, and connections are shared between statements and threads. Most tests open
 * their own DatabaseFixture, a new file with the table t, so they leave no rows to each other.
 * Statements follow the cycle of bind, step and reset, while a CachedStatement restarts that cycle
 * with prepare(). The transaction tests open a guard in an inner scope and then look at what is
 * stored once the scope has ended, normally or through an exception.
 */
#include "presetdb/AM_Sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "foundation/AM_Log.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

using namespace AM_Sqlite;
namespace ex = AM_Sqlite::exceptions;

namespace {

// Everything the log receives while the capture lives.
using vexa_test::LogCapture;

// A library file in a fresh folder, with one table of ids and texts.
struct DatabaseFixture {
    // Members are built in this order and destroyed in reverse: the path needs the folder, the
    // connection needs the path, and the connection is let go before the folder object ends.
    vexa_test::TempFolder folder{"presetdb-sqlite"};
    std::string path = pathToUtf8(folder.path() / "test.presetsdb");
    Connection db{path};

    DatabaseFixture() { execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"); }
    // The condition is pasted into the SQL as it stands; the default "1" is true for every row.
    int64_t count(const std::string& where = "1") const { return queryInt64(db, "SELECT count(*) FROM t WHERE " + where + ";"); }
};

// Gives the most derived class of the exception, because typeid looks through the reference to the
// object really thrown. typeid(void) stands for an action that raised nothing. An exception
// outside the sqlite_exception family passes through to the caller.
std::type_index typeOfRaised(const std::function<void()>& action)
{
    try {
        action();
    } catch (const sqlite_exception& e) {
        return typeid(e);
    }
    return typeid(void);
}

}  // namespace

TEST(SqliteErrors, EachResultCodeRaisesItsOwnClassWithSqlitesText)
{
    struct Case { int code; std::type_index type; };
    const Case cases[] = {
        {1, typeid(ex::error)},       {2, typeid(ex::internal)},    {3, typeid(ex::perm)},
        {4, typeid(ex::abort)},       {5, typeid(ex::busy)},        {6, typeid(ex::locked)},
        {7, typeid(ex::nomem)},       {8, typeid(ex::readonly)},    {9, typeid(ex::interrupt)},
        {10, typeid(ex::ioerr)},      {11, typeid(ex::corrupt)},    {12, typeid(ex::notfound)},
        {13, typeid(ex::full)},       {14, typeid(ex::cantopen)},   {15, typeid(ex::protocol)},
        {16, typeid(ex::empty)},      {17, typeid(ex::schema)},     {18, typeid(ex::toobig)},
        {19, typeid(ex::constraint)}, {20, typeid(ex::mismatch)},   {21, typeid(ex::misuse)},
        {22, typeid(ex::nolfs)},      {23, typeid(ex::auth)},       {24, typeid(ex::format)},
        {25, typeid(ex::range)},      {26, typeid(ex::notadb)},
        // Codes outside the table, extended codes included, raise the base class.
        {0, typeid(sqlite_exception)},   {27, typeid(sqlite_exception)},  {28, typeid(sqlite_exception)},
        {100, typeid(sqlite_exception)}, {101, typeid(sqlite_exception)}, {SQLITE_IOERR_READ, typeid(sqlite_exception)},
        {SQLITE_CONSTRAINT_PRIMARYKEY, typeid(sqlite_exception)},        {-1, typeid(sqlite_exception)},
    };
    for (const Case& c : cases) {
        // Catching std::runtime_error also proves that the classes derive from it. The exact type
        // is compared, since a handler for the base class alone could not tell a busy from a plain
        // sqlite_exception.
        try {
            throwSqliteError(c.code);
            ADD_FAILURE() << "code " << c.code << " raised nothing";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::type_index(typeid(e)), c.type) << "code " << c.code;
            EXPECT_STREQ(e.what(), sqlite3_errstr(c.code)) << "code " << c.code;
        }
    }
    // A message given to the constructor is kept in place of the general text for the code.
    EXPECT_EQ(std::string(ex::busy("database is locked").what()), "database is locked");
    // The wording is spelled out here because the loop only compares with sqlite3_errstr. The same
    // text reports a query without a row in queryInt64.
    try {
        throwSqliteError(SQLITE_DONE);
    } catch (const sqlite_exception& e) {
        EXPECT_STREQ(e.what(), "no more rows available");
    }
}

TEST(SqliteErrors, RealFailuresArriveAsTheirTypedExceptions)
{
    DatabaseFixture f;
    // SQLite does not check a file's header until it first reads from it, so the "not a database"
    // case runs a query instead of only opening this file.
    const std::filesystem::path textFile = f.folder.write("notes.txt", std::string(4096, 'x'));
    struct Case { const char* what; std::function<void()> action; std::type_index type; };
    // The cases run in order on one fixture. "duplicate key" leaves the row (1,'a') behind, since
    // its first INSERT commits by itself before the second fails. Parameters are numbered from 1,
    // so 0 is out of range just as 2 is for a single "?". Text holding only a comment compiles to
    // no statement at all, which has to surface as misuse.
    const Case cases[] = {
        {"syntax error", [&] { Statement(f.db, "SELEC nonsense;"); }, typeid(ex::error)},
        {"unknown table", [&] { execute(f.db, "INSERT INTO missing VALUES(1);"); }, typeid(ex::error)},
        {"duplicate key", [&] { execute(f.db, "INSERT INTO t VALUES(1,'a'); INSERT INTO t VALUES(1,'b');"); },
         typeid(ex::constraint)},
        {"parameter 0", [&] { Statement(f.db, "SELECT ?;").bindInt64(0, 1); }, typeid(ex::range)},
        {"parameter past the last", [&] { Statement(f.db, "SELECT ?;").bindText(2, "x"); }, typeid(ex::range)},
        {"folder missing", [&] { Connection(pathToUtf8(f.folder.path() / "no" / "such" / "x.db")); },
         typeid(ex::cantopen)},
        {"not a database", [&] { execute(Connection(pathToUtf8(textFile)), "SELECT * FROM sqlite_master;"); },
         typeid(ex::notadb)},
        {"no connection", [] { Statement(Connection(), "SELECT 1;"); }, typeid(ex::misuse)},
        {"empty statement", [&] { Statement(f.db, "  -- nothing"); }, typeid(ex::misuse)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeOfRaised(c.action), c.type) << c.what;
}

TEST(SqliteErrors, ExecuteHandsOutSqlitesMessageForItsCaller)
{
    DatabaseFixture f;
    execute(f.db, "INSERT INTO t VALUES(1,'a');");
    std::string message;
    // The message is filled in before the exception leaves execute, so the caller can read it
    // after catching.
    EXPECT_THROW(execute(f.db, "INSERT INTO t VALUES(1,'b');", &message), ex::constraint);
    EXPECT_EQ(message, "UNIQUE constraint failed: t.id");
}

TEST(SqliteErrors, ALockHeldByAnotherConnectionIsBusyUntilTheTimeoutWaitsForIt)
{
    DatabaseFixture f;
    // In WAL mode, as the library runs: the waiting connection holds no lock that the commit
    // it waits for would have to wait for in turn.
    execute(f.db, "PRAGMA journal_mode=WAL;");
    Connection other(f.path);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for the first change. The
    // second connection has been given no timeout yet, so its own attempt is expected to fail with
    // busy.
    execute(f.db, "BEGIN IMMEDIATE;");
    EXPECT_THROW(execute(other, "BEGIN IMMEDIATE;"), ex::busy);

    // The lock is released from a second thread because the main thread is blocked inside SQLite
    // while it waits.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        execute(f.db, "COMMIT;");
    });
    // The limit of 10000 ms is far above the 50 ms the lock is held, so a slow machine does not
    // make the wait fail.
    other.setBusyTimeout(10000);
    EXPECT_NO_THROW(execute(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES(1,'x'); COMMIT;"));
    releaser.join();
    // The row was written through the other connection, so finding it here shows that its
    // transaction was committed. The count comes after the join, when the releaser no longer uses
    // this connection.
    EXPECT_EQ(f.count(), 1);
}

TEST(SqliteBinding, EmptyTextIsNullButEmptyPathAndCountedTextStayEmpty)
{
    DatabaseFixture f;
    Statement insert(f.db, "INSERT INTO t (id, v) VALUES (?, ?);");
    // The index of each binder becomes the id of its row. Rows 0, 1, 2 and 5 must hold NULL, and
    // rows 3 and 4, the empty path and the counted text of length 0, must hold ''.
    const std::function<void(Statement&)> binders[] = {
        [](Statement& s) { s.bindText(2, ""); },
        [](Statement& s) { s.bindText(2, std::string()); },
        [](Statement& s) { s.bindText(2, nullptr); },
        [](Statement& s) { s.bindPath(2, std::filesystem::path()); },
        [](Statement& s) { s.bindText(2, "", 0); },
        [](Statement& s) { s.bindOptionalInt64(2, std::nullopt); },
    };
    for (int id = 0; id < static_cast<int>(std::size(binders)); ++id) {
        insert.bindInt64(1, id);
        binders[id](insert);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next round.
        insert.resetAndClearBindings();
    }
    EXPECT_EQ(f.count("v IS NULL"), 4);
    EXPECT_EQ(f.count("v = ''"), 2);
    EXPECT_EQ(f.count("id IN (3, 4) AND v = ''"), 2);

    // An equality bound from an empty text matches nothing, not even the empty texts.
    Statement select(f.db, "SELECT count(*) FROM t WHERE v = ?;");
    // The empty text is bound as NULL, and v = NULL is never true in SQL. The count is therefore 0
    // although two rows hold ''.
    select.bindText(1, "");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.columnInt64(0), 0);
}

TEST(SqliteBinding, TextsKeepTheirBytesAndColumnsReportNull)
{
    DatabaseFixture f;
    // The length is needed: built from the literal alone, the string would end at the zero byte
    // and hold just "ab".
    const std::string withZero("ab\0cd", 5);
    const std::filesystem::path path = std::filesystem::path("Presets") / "Bäss [1]" / "Pad's.h2p";
    Statement insert(f.db, "INSERT INTO t (id, v) VALUES (?, ?);");
    const std::function<void(Statement&)> binders[] = {
        [&](Statement& s) { s.bindText(2, withZero); },                   // up to the zero
        [&](Statement& s) { s.bindText(2, withZero.data(), withZero.size()); },  // every byte
        [&](Statement& s) { s.bindPath(2, path); },
        [&](Statement& s) { s.bindOptionalInt64(2, 42); },
    };
    for (int id = 0; id < static_cast<int>(std::size(binders)); ++id) {
        insert.bindInt64(1, id);
        binders[id](insert);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
        insert.resetAndClearBindings();
    }
    // The previous round bound 42 to v. The row gets NULL only because resetAndClearBindings
    // removed that value; a reset alone would keep it.
    insert.bindInt64(1, 9);  // v left unbound: NULL
    ASSERT_EQ(insert.step(), SQLITE_DONE);

    // Column v has TEXT affinity, so the number 42 is stored as "42" and can be read back both as
    // text and as an integer.
    Statement select(f.db, "SELECT v FROM t ORDER BY id;");
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
    while (select.step() == SQLITE_ROW) {
        texts.push_back(select.columnText(0));
        // NULL reads as "" through columnText, so text alone cannot tell it from an empty value.
        // The second argument of columnInt64 is what comes back for NULL.
        numbers.push_back(select.columnInt64(0, -1));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", withZero, "Presets/Bäss [1]/Pad's.h2p", "42", ""}));
    EXPECT_EQ(numbers.back(), -1) << "NULL gives the caller's value";
    EXPECT_EQ(numbers[3], 42);
}

TEST(SqliteQueries, QueryInt64ReadsTheFirstColumnAndRaisesTheBaseClassWithoutARow)
{
    DatabaseFixture f;
    execute(f.db, "INSERT INTO t VALUES(7,'a'); INSERT INTO t VALUES(9,'b');");
    EXPECT_EQ(queryInt64(f.db, "SELECT MAX(id) FROM t;"), 9);
    // A row that holds NULL counts as 0, while no row at all raises. MAX over an empty table would
    // give the first case, a WHERE without a match the second.
    EXPECT_EQ(queryInt64(f.db, "SELECT NULL;"), 0);
    // The value does not fit in 32 bits, so a narrowing on the way would show.
    EXPECT_EQ(queryInt64(f.db, "SELECT 5000000000;"), 5000000000LL);
    try {
        queryInt64(f.db, "SELECT id FROM t WHERE id = 8;");
        ADD_FAILURE() << "an empty result raised nothing";
    } catch (const sqlite_exception& e) {
        // The exact type is compared because any derived class would also satisfy the handler.
        EXPECT_EQ(std::type_index(typeid(e)), std::type_index(typeid(sqlite_exception)));
        EXPECT_STREQ(e.what(), "no more rows available");
    }
    EXPECT_THROW(queryInt64(f.db, "SELECT nothing FROM t;"), ex::error);
}

TEST(SqliteQueries, JournalModeTextsAndTheLiveModes)
{
    struct Case { const char* text; JournalMode mode; };
    // Letter case is ignored, but the whole word must match: "wal2" is not taken for "wal".
    // Unknown and empty texts give Off, so a result of Off does not prove that the text said so.
    for (const Case& c : {Case{"off", JournalMode::Off}, Case{"OFF", JournalMode::Off}, Case{"delete", JournalMode::Delete},
                          Case{"Truncate", JournalMode::Truncate}, Case{"persist", JournalMode::Persist},
                          Case{"memory", JournalMode::Memory}, Case{"wal", JournalMode::Wal}, Case{"WAL", JournalMode::Wal},
                          Case{"wal2", JournalMode::Off}, Case{"", JournalMode::Off}, Case{"sideways", JournalMode::Off}})
        EXPECT_EQ(journalModeFromText(c.text), c.mode) << c.text;

    DatabaseFixture f;
    // A new database file starts with SQLite's default rollback journal, which is deleted after
    // each transaction.
    EXPECT_EQ(queryJournalMode(f.db), JournalMode::Delete);
    execute(f.db, "PRAGMA journal_mode=WAL;");
    EXPECT_EQ(queryJournalMode(f.db), JournalMode::Wal);
    EXPECT_EQ(queryJournalMode(Connection(":memory:")), JournalMode::Memory);
}

TEST(SqliteLifetime, AStatementKeepsItsConnectionOpenAfterTheOwnerLetsGo)
{
    DatabaseFixture f;
    execute(f.db, "INSERT INTO t VALUES(1,'a'); INSERT INTO t VALUES(2,'b');");
    Statement select(f.db, "SELECT v FROM t ORDER BY id;");
    // Trace of the shares: the fixture, the statement and owner hold the connection. Emptying the
    // fixture leaves 2, and emptying owner leaves the statement alone with 1, which must be enough
    // to go on stepping.
    Connection owner = f.db;
    f.db = Connection();
    EXPECT_EQ(owner.useCount(), 2) << "the owner and the statement";
    owner = Connection();
    std::vector<std::string> rows;
    while (select.step() == SQLITE_ROW)
        rows.push_back(select.columnText(0));
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
    // Asking the statement for its connection adds nothing to the count, so 1 is the statement's
    // own share.
    EXPECT_EQ(select.connection().useCount(), 1);
}

TEST(SqliteLifetime, OneConnectionServesSeveralThreads)
{
    DatabaseFixture f;
    constexpr int kThreads = 4, kRows = 100;
    std::vector<std::thread> threads;
    // Each thread prepares its own statement, since bindings and position belong to the statement,
    // and shares just the connection. The ids cannot collide: thread 2 writes 200 to 299. t is
    // captured by value because the loop changes it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Statement insert(f.db, "INSERT INTO t (id, v) VALUES (?, ?);");
            for (int r = 0; r < kRows; ++r) {
                insert.bindInt64(1, t * kRows + r);
                insert.bindText(2, "row " + std::to_string(r));
                EXPECT_EQ(insert.step(), SQLITE_DONE);
                insert.resetAndClearBindings();
            }
        });
    // All threads must be joined before counting, and before the fixture they refer to goes away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(f.count(), kThreads * kRows);
}

TEST(SqliteCachedStatement, BindsAndReadsWithOneRunningNumberAcrossReuse)
{
    DatabaseFixture f;
    execute(f.db, "CREATE TABLE p (id INTEGER, name TEXT, path TEXT, author TEXT);");
    // Constructing it compiles nothing; the statement exists only after prepare().
    CachedStatement insert(f.db, "INSERT INTO p (id, name, path, author) VALUES(?, ?, ?, ?);");
    EXPECT_FALSE(insert.isPrepared());
    EXPECT_THROW(insert.bindNextInt64(1), ex::misuse) << "binding before prepare";

    struct Row { int64_t id; std::string name; std::filesystem::path path; std::string author; };
    const Row rows[] = {{1, "Bass", "\\Local\\Bass", "Ann"}, {2, "Pad", "\\Local", ""}};
    for (const Row& row : rows) {
        // prepare() also has to make the finished statement usable again and set the running
        // number back to 1, as the loop itself never resets anything.
        insert.prepare().bindNextInt64(row.id).bindNextText(row.name).bindNextPath(row.path).bindNextText(row.author);
        // Binding starts at 1 and each call moves on by one, so four values leave the number at 5.
        EXPECT_EQ(insert.number(), 5);
        EXPECT_EQ(insert.step(), SQLITE_DONE);
    }
    // This differs from Statement::bindText, which turns an empty text into NULL.
    EXPECT_EQ(queryInt64(f.db, "SELECT count(*) FROM p WHERE author = '';"), 1) << "an empty text stays a text";

    CachedStatement select(f.db, "SELECT name, id, path FROM p WHERE id=?;");
    for (const Row& row : rows) {
        ASSERT_EQ(select.prepare().bindNextInt64(row.id).step(), SQLITE_ROW);
        // Columns count from 0 but parameters from 1. After one binding the number stands at 2, so
        // reading without this step would begin at the third column.
        select.setNumber(0);
        EXPECT_EQ(select.readNextText(), row.name);
        EXPECT_EQ(select.readNextInt64(), row.id);
        EXPECT_EQ(select.readNextText(), row.path.string());
    }
    // A finalized statement is prepared afresh on its next use.
    select.finalize();
    // A missing id is bound as NULL, which equals no id, so the query ends without a row.
    ASSERT_EQ(select.prepare().bindNextOptionalInt64(std::nullopt).step(), SQLITE_DONE);
}

TEST(SqliteTransaction, WorkIsCommittedAtTheEndOfTheScope)
{
    DatabaseFixture f;
    // A second connection sees committed data only; the writing connection would see its own row
    // at once.
    Connection reader(f.path);
    {
        Transaction transaction(f.db);
        execute(f.db, "INSERT INTO t VALUES(1,'a');");
        EXPECT_EQ(queryInt64(reader, "SELECT count(*) FROM t;"), 0) << "not visible before the end";
    }
    EXPECT_EQ(queryInt64(reader, "SELECT count(*) FROM t;"), 1);
}

TEST(SqliteTransaction, AnExceptionUnwindingThroughTheGuardRollsBack)
{
    DatabaseFixture f;
    execute(f.db, "INSERT INTO t VALUES(1,'kept');");
    EXPECT_THROW(
        {
            Transaction transaction(f.db);
            execute(f.db, "DELETE FROM t; INSERT INTO t VALUES(2,'half');");
            execute(f.db, "INSERT INTO t VALUES(2,'duplicate');");
        },
        ex::constraint);
    // The DELETE and the first INSERT had already run when the repeated id 2 failed. Getting id 1
    // back, as the only row, shows that both were undone.
    EXPECT_EQ(queryInt64(f.db, "SELECT id FROM t;"), 1);
    EXPECT_EQ(f.count(), 1);
    // sqlite3_get_autocommit gives a nonzero value when no transaction is open.
    EXPECT_NE(sqlite3_get_autocommit(f.db.handle()), 0) << "no transaction left open";
}

TEST(SqliteTransaction, RollbackAndHandWrittenEndsDetachTheGuard)
{
    DatabaseFixture f;
    {
        Transaction transaction(f.db);
        execute(f.db, "INSERT INTO t VALUES(1,'a');");
        transaction.rollback();
        EXPECT_FALSE(transaction.isAttached());
        // With the guard detached, this INSERT commits by itself, and the end of the scope must
        // not touch it.
        execute(f.db, "INSERT INTO t VALUES(2,'after the rollback');");
    }
    EXPECT_EQ(queryInt64(f.db, "SELECT id FROM t;"), 2);
    {
        Transaction transaction(f.db);
        // The transaction is ended by SQL text here, not through a method of the guard.
        execute(f.db, "INSERT INTO t VALUES(3,'c'); END TRANSACTION;");
    }  // nothing left to end: the guard must not raise
    EXPECT_EQ(f.count(), 2);
    {
        Transaction transaction(f.db);
        transaction.end();
        // end() has already finished the transaction, so the guard has nothing left to roll back
        // and reports misuse.
        EXPECT_THROW(transaction.rollback(), ex::misuse);
    }
}

TEST(SqliteTransaction, AFailedBeginIsLoggedAndRaised)
{
    DatabaseFixture f;
    Transaction outer(f.db);
    // The capture must be in place before the inner guard is tried, as it receives only what is
    // logged while it lives.
    LogCapture log;
    // SQLite does not nest transactions. The inner constructor throws, so no inner destructor runs
    // and the outer transaction is left as it was.
    EXPECT_THROW(Transaction inner(f.db), ex::error);
    EXPECT_NE(log.text().find("SQLlite error in BEGIN TRANSACTION: #1-cannot start a transaction within a transaction"),
              std::string::npos)
        << log.text();
}

TEST(SqliteTransaction, AFailedCommitRaisesAndLeavesNoTransactionOpen)
{
    // A deferred foreign key is checked only at the commit, which then fails.
    DatabaseFixture f;
    execute(f.db, "PRAGMA foreign_keys=ON;"
                  "CREATE TABLE child (id INTEGER, parent INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED);");
    // No row of t has the id 99. The INSERT still succeeds, and the broken reference comes to
    // light only at the commit.
    const auto orphan = [&](Transaction& transaction, bool endByHand) {
        execute(f.db, "INSERT INTO child VALUES(1, 99);");
        if (endByHand)
            transaction.end();
    };
    // The commit fails once in the guard's destructor and once in end(). The first case means that
    // the destructor may throw when no other exception is under way.
    for (bool endByHand : {false, true}) {
        EXPECT_THROW(
            {
                Transaction transaction(f.db);
                orphan(transaction, endByHand);
            },
            ex::constraint)
            << (endByHand ? "end()" : "end of scope");
        // SQLite keeps a transaction open when its commit fails on a deferred key. The guard has
        // to roll back itself, or the next round could not begin its own transaction.
        EXPECT_NE(sqlite3_get_autocommit(f.db.handle()), 0);
        EXPECT_EQ(queryInt64(f.db, "SELECT count(*) FROM child;"), 0);
    }
}

TEST(SqliteTransaction, AGuardEndingInsideAnotherUnwindingNeverEndsTheProcess)
{
    DatabaseFixture f;
    execute(f.db, "PRAGMA foreign_keys=ON;"
                  "CREATE TABLE child (id INTEGER, parent INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED);");
    // Cleanup work done by a destructor while an unrelated failure passes: its commit fails.
    struct CleanupOnExit {
        const Connection& db;
        ~CleanupOnExit()
        {
            // The guard ends while the logic_error is still passing, and inside a destructor that
            // may not throw. An exception leaving here would call std::terminate, so the failed
            // commit can only be logged.
            Transaction transaction(db);
            execute(db, "INSERT INTO child VALUES(1, 99);");
        }
    };
    LogCapture log;
    EXPECT_THROW(
        {
            CleanupOnExit cleanup{f.db};
            throw std::logic_error("unrelated");
        },
        std::logic_error);
    // 19 is SQLITE_CONSTRAINT, the deferred key failing at the commit. The log is the one place
    // where that failure shows, since the caller receives the unrelated exception.
    EXPECT_NE(log.text().find("SQLlite error in END TRANSACTION: #19-"), std::string::npos) << log.text();
    EXPECT_NE(sqlite3_get_autocommit(f.db.handle()), 0);
    EXPECT_EQ(queryInt64(f.db, "SELECT count(*) FROM child;"), 0);
}
