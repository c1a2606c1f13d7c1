/*
 * Turns SQLite result codes into typed exceptions and ties connections, statements and
 * transactions to object lifetimes. Failed checks lead to throwSqliteError, which picks the
 * exception from a table, while step hands its raw code to the caller. A Statement holds its own
 * copy of the shared connection, so the handle outlives it. CachedStatement adds a running number
 * to a lazily prepared Statement: prepare sets it to 1, each bind or read advances it, and the
 * caller sets it to 0 before reading a row. Transaction begins in its constructor and finishes in
 * its destructor unless end or rollback detached it first.
 */
#include "presetdb/AM_Sqlite.h"

#include <sqlite3.h>

#include <cctype>
#include <exception>
#include <iterator>
#include <utility>

#include "foundation/AM_Log.h"

namespace AM_Sqlite {

namespace {

// Read-write, create, serialized (full mutex), private cache: 0x50006.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_PRIVATECACHE;
static_assert(kOpenFlags == 0x50006);

// Each instantiation has the same signature whatever it throws, which lets the table below hold
// plain function pointers.
template <typename Exception>
[[noreturn]] void raise(const char* message)
{
    throw Exception(message);
}

using Raiser = void (*)(const char*);

// Indexed by the primary result code.
constexpr Raiser kRaisers[] = {
    nullptr,
    &raise<exceptions::error>,      &raise<exceptions::internal>, &raise<exceptions::perm>,
    &raise<exceptions::abort>,      &raise<exceptions::busy>,     &raise<exceptions::locked>,
    &raise<exceptions::nomem>,      &raise<exceptions::readonly>, &raise<exceptions::interrupt>,
    &raise<exceptions::ioerr>,      &raise<exceptions::corrupt>,  &raise<exceptions::notfound>,
    &raise<exceptions::full>,       &raise<exceptions::cantopen>, &raise<exceptions::protocol>,
    &raise<exceptions::empty>,      &raise<exceptions::schema>,   &raise<exceptions::toobig>,
    &raise<exceptions::constraint>, &raise<exceptions::mismatch>, &raise<exceptions::misuse>,
    &raise<exceptions::nolfs>,      &raise<exceptions::auth>,     &raise<exceptions::format>,
    &raise<exceptions::range>,      &raise<exceptions::notadb>,
};
// Codes 1 to 26 plus the unused slot 0. This checks only the count; the order of the entries must
// follow the result codes by hand.
static_assert(std::size(kRaisers) == 27);

// sqlite3_exec with the message copied out and freed; answers the result code.
int runSql(sqlite3* db, const char* sql, std::string* errorMessage)
{
    char* message = nullptr;
    // SQLite allocates a message only when given a place to put it, so without errorMessage there
    // is nothing to free.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, errorMessage ? &message : nullptr);
    if (message) {
        *errorMessage = message;
        sqlite3_free(message);
    } else if (errorMessage && rc != SQLITE_OK) {
        *errorMessage = sqlite3_errmsg(db);
    }
    return rc;
}

// Only the first text is upper-cased, so the second must already be in capitals. Both must end
// together: "wal" matches "WAL", while "wa" and "walx" do not.
bool equalsNoCase(const char* text, const char* upper)
{
    for (; *text && *upper; ++text, ++upper)
        if (std::toupper(static_cast<unsigned char>(*text)) != *upper)
            return false;
    return *text == 0 && *upper == 0;
}

}  // namespace

void throwSqliteError(int resultCode)
{
    const char* message = sqlite3_errstr(resultCode);
    // The lower bound keeps code 0 away from the null entry. Code 5 raises busy, but the extended
    // code 261 (5 + 256) lies past the table and falls through to the base class.
    if (resultCode > 0 && resultCode < static_cast<int>(std::size(kRaisers)))
        kRaisers[resultCode](message);
    throw sqlite_exception(message);
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    // In C++20 u8string() yields char8_t units, which do not convert to std::string implicitly, so
    // the bytes are copied over one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// ---- Connection -------------------------------------------------------------------------------

Connection::Connection(const std::string& utf8Path)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8Path.c_str(), &db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when the open fails; it must still be closed.
        sqlite3_close_v2(db);
        throwSqliteError(rc);
    }
    // The deleter runs when the last Connection copy goes. sqlite3_close_v2 then puts off the real
    // close while unfinalized statements remain.
    db_ = std::shared_ptr<sqlite3>(db, [](sqlite3* handle) { sqlite3_close_v2(handle); });
}

sqlite3* Connection::checkedHandle() const
{
    if (!db_)
        throwSqliteError(SQLITE_MISUSE);
    return db_.get();
}

void Connection::setBusyTimeout(int milliseconds) const
{
    const int rc = sqlite3_busy_timeout(checkedHandle(), milliseconds);
    if (rc != SQLITE_OK)
        throwSqliteError(rc);
}

std::string Connection::lastErrorMessage() const
{
    // The text is copied into the returned string because SQLite may overwrite its own buffer on
    // the next call on this connection.
    return db_ ? sqlite3_errmsg(db_.get()) : "";
}

void execute(const Connection& connection, const std::string& sql, std::string* errorMessage)
{
    const int rc = runSql(connection.checkedHandle(), sql.c_str(), errorMessage);
    if (rc != SQLITE_OK)
        throwSqliteError(rc);
}

int64_t queryInt64(const Connection& connection, const std::string& sql)
{
    Statement statement(connection, sql);
    const int rc = statement.step();
    if (rc != SQLITE_ROW)
        throwSqliteError(rc);
    return statement.columnInt64(0, 0);
}

JournalMode queryJournalMode(const Connection& connection)
{
    Statement statement(connection, "PRAGMA journal_mode;");
    const int rc = statement.step();
    // A finished statement without a row is a valid answer here, unlike in queryInt64, where it
    // raises.
    if (rc == SQLITE_DONE)
        return JournalMode::None;
    if (rc != SQLITE_ROW)
        throwSqliteError(rc);
    return journalModeFromText(statement.columnText(0));
}

JournalMode journalModeFromText(const std::string& mode)
{
    static constexpr std::pair<const char*, JournalMode> kModes[] = {
        {"OFF", JournalMode::Off},         {"DELETE", JournalMode::Delete}, {"TRUNCATE", JournalMode::Truncate},
        {"PERSIST", JournalMode::Persist}, {"MEMORY", JournalMode::Memory}, {"WAL", JournalMode::Wal},
    };
    for (const auto& [name, value] : kModes)
        if (equalsNoCase(mode.c_str(), name))
            return value;
    return JournalMode::Off;
}

// ---- Statement --------------------------------------------------------------------------------

Statement::Statement(Connection connection, const std::string& sql) : connection_(std::move(connection))
{
    // The length -1 reads up to the terminating zero, and the null last argument drops the rest of
    // the text: of "SELECT 1; SELECT 2;" only the first statement is prepared.
    const int rc = sqlite3_prepare_v2(connection_.checkedHandle(), sql.c_str(), -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // A constructor that throws does not get its destructor run, so cleanup happens here;
        // finalizing a null pointer does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throwSqliteError(rc);
    }
    if (!stmt_)  // the text held no statement (blank or only a comment)
        throwSqliteError(SQLITE_MISUSE);
}

Statement::~Statement()
{
    finalize();
}

// The source is left with a null statement, so its destructor finalizes nothing and its step()
// answers misuse.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::move(other.connection_)), stmt_(std::exchange(other.stmt_, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-move would finalize the very statement it is meant to keep.
    if (this != &other) {
        // The old statement goes first, while connection_ still holds the connection it was
        // prepared on.
        finalize();
        connection_ = std::move(other.connection_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void Statement::finalize()
{
    // Finalize before the connection copy is released: the handle may be the last holder.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

int Statement::step()
{
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

sqlite3_stmt* Statement::checkedHandle() const
{
    if (!stmt_)
        throwSqliteError(SQLITE_MISUSE);
    return stmt_;
}

void Statement::checkBind(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        throwSqliteError(resultCode);
}

void Statement::bindInt64(int parameter, int64_t value)
{
    checkBind(sqlite3_bind_int64(checkedHandle(), parameter, value));
}

void Statement::bindOptionalInt64(int parameter, std::optional<int64_t> value)
{
    checkBind(value ? sqlite3_bind_int64(checkedHandle(), parameter, *value) : sqlite3_bind_null(checkedHandle(), parameter));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may change
// or vanish before step().
void Statement::bindText(int parameter, const char* text)
{
    if (!text || !*text)
        checkBind(sqlite3_bind_null(checkedHandle(), parameter));
    else
        checkBind(sqlite3_bind_text(checkedHandle(), parameter, text, -1, SQLITE_TRANSIENT));
}

// Passing c_str() gives up the length: a text with a zero byte inside is bound only up to that
// byte, and an empty one becomes NULL. Use the counted overload where either matters.
void Statement::bindText(int parameter, const std::string& text)
{
    bindText(parameter, text.c_str());
}

void Statement::bindText(int parameter, const char* data, std::size_t length)
{
    // A null pointer would bind NULL; an empty counted text must stay an empty text.
    checkBind(sqlite3_bind_text64(checkedHandle(), parameter, data ? data : "", length, SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindPath(int parameter, const std::filesystem::path& path)
{
    const std::string text = pathToUtf8(path);
    // The counted overload keeps an empty path an empty text, and its copy lets the local string
    // die on return.
    bindText(parameter, text.data(), text.size());
}

int Statement::columnType(int column) const
{
    return sqlite3_column_type(stmt_, column);
}

bool Statement::isNull(int column) const
{
    return columnType(column) == SQLITE_NULL;
}

std::string Statement::columnText(int column) const
{
    // The type is asked before the text is fetched, because SQLite leaves the type undefined once
    // a value has been converted.
    if (isNull(column))
        return {};
    // Keep this order: sqlite3_column_text may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the bytes of that converted text.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int bytes = sqlite3_column_bytes(stmt_, column);
    // A value that is not NULL can still yield a null pointer when SQLite runs out of memory; that
    // reads as an empty text.
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

int64_t Statement::columnInt64(int column, int64_t nullValue) const
{
    if (isNull(column))
        return nullValue;
    return sqlite3_column_int64(stmt_, column);
}

void Statement::resetAndClearBindings()
{
    // The reset comes first because SQLite refuses new bindings on a statement that is still
    // running. Clearing then keeps a parameter the next round leaves unbound from reusing the old
    // value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- CachedStatement --------------------------------------------------------------------------

CachedStatement::CachedStatement(Connection connection, const char* sql)
    : connection_(std::move(connection)), sql_(sql ? sql : "")
{
}

// Must precede each round of binds. The SQL is compiled on the first call only, or again after
// finalize(); if that raises, statement_ stays empty and the next call tries again.
CachedStatement& CachedStatement::prepare()
{
    if (statement_)
        statement_->resetAndClearBindings();
    else
        statement_ = std::make_unique<Statement>(connection_, sql_);
    number_ = 1;
    return *this;
}

Statement& CachedStatement::checkedStatement()
{
    if (!statement_)
        throwSqliteError(SQLITE_MISUSE);
    return *statement_;
}

// The number advances only after a successful bind. After prepare(), the first call fills
// parameter 1 and the second parameter 2; returning the object lets the calls be chained.
CachedStatement& CachedStatement::bindNextInt64(int64_t value)
{
    checkedStatement().bindInt64(number_, value);
    ++number_;
    return *this;
}

CachedStatement& CachedStatement::bindNextOptionalInt64(std::optional<int64_t> value)
{
    checkedStatement().bindOptionalInt64(number_, value);
    ++number_;
    return *this;
}

CachedStatement& CachedStatement::bindNextText(std::string_view text)
{
    checkedStatement().bindText(number_, text.data(), text.size());
    ++number_;
    return *this;
}

CachedStatement& CachedStatement::bindNextPath(const std::filesystem::path& path)
{
    checkedStatement().bindPath(number_, path);
    ++number_;
    return *this;
}

int CachedStatement::step()
{
    return statement_ ? statement_->step() : SQLITE_MISUSE;
}

// Reads the column at the running number, then moves on. After two binds the number is 3, so the
// caller must call setNumber(0) before the first read, and again for every further row.
int64_t CachedStatement::readNextInt64()
{
    const int64_t value = checkedStatement().columnInt64(number_, 0);
    ++number_;
    return value;
}

std::string CachedStatement::readNextText()
{
    std::string value = checkedStatement().columnText(number_);
    ++number_;
    return value;
}

// ---- Transaction ------------------------------------------------------------------------------

bool isInTransaction(const Connection& connection)
{
    // SQLite switches autocommit off at BEGIN and on again when the transaction ends, so 0 means
    // inside one.
    return sqlite3_get_autocommit(connection.checkedHandle()) == 0;
}

// The count of exceptions in flight is kept so that the destructor can tell a new exception from
// one already unwinding when the guard began.
Transaction::Transaction(const Connection& connection, Kind kind) : uncaughtAtBegin_(std::uncaught_exceptions())
{
    std::string message;
    const char* begin = kind == Kind::Immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION";
    const int rc = runSql(connection.checkedHandle(), begin, &message);
    if (rc != SQLITE_OK) {
        AM_STD::logFormat("SQLlite error in {}: #{}-{}", begin, rc, message);
        throwSqliteError(rc);
    }
    // Stored only once BEGIN has succeeded. The copy keeps the handle open for as long as the
    // guard is attached.
    connection_ = connection;
}

Transaction::~Transaction() noexcept(false)
{
    if (!connection_)
        return;
    // Moving out of the optional leaves it engaged, so it is reset as well. The local copy holds
    // the handle open until the destructor returns.
    const Connection connection = std::move(*connection_);
    connection_.reset();
    sqlite3* db = connection.handle();
    // Work that ended the transaction itself (an explicit END or ROLLBACK statement, or SQLite's
    // own rollback after some errors) leaves nothing to finish.
    if (sqlite3_get_autocommit(db))
        return;
    // Compared with the starting count, not with zero: a guard begun while one exception unwinds
    // starts at 1, and if the count is still 1 here its own work completed and is committed.
    if (std::uncaught_exceptions() > uncaughtAtBegin_) {
        // Never commit half of the work an exception interrupted, and never throw on top of it.
        std::string message;
        const int rc = runSql(db, "ROLLBACK TRANSACTION", &message);
        if (rc != SQLITE_OK)
            AM_STD::logFormat("SQLlite error in ROLLBACK TRANSACTION: #{}-{}", rc, message);
        return;
    }
    std::string message;
    const int rc = runSql(db, "END TRANSACTION", &message);
    if (rc != SQLITE_OK) {
        // A failed END, for instance with busy, can leave the transaction open, while other errors
        // have already rolled it back. The rollback's own result is ignored so that rc still tells
        // why the commit failed.
        if (!sqlite3_get_autocommit(db))
            runSql(db, "ROLLBACK TRANSACTION", nullptr);
        // A guard begun inside another object's destructor while some exception unwinds must
        // not throw on top of it: that would end the process.
        if (std::uncaught_exceptions() > 0) {
            AM_STD::logFormat("SQLlite error in END TRANSACTION: #{}-{}", rc, message);
            return;
        }
        throwSqliteError(rc);
    }
}

// Detaches only after success, so the destructor then has nothing to do, and a second rollback()
// or end() raises misuse.
void Transaction::rollback()
{
    if (!connection_)
        throwSqliteError(SQLITE_MISUSE);
    execute(*connection_, "ROLLBACK TRANSACTION");
    connection_.reset();
}

void Transaction::end()
{
    if (!connection_)
        throwSqliteError(SQLITE_MISUSE);
    // If this raises, connection_ stays set. An exception that leaves the guard's scope makes the
    // destructor roll back; one caught inside the scope makes it try END once more.
    execute(*connection_, "END TRANSACTION");
    connection_.reset();
}

}  // namespace AM_Sqlite
