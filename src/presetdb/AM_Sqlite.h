#pragma once
// Thin access layer over SQLite 3 for the preset library, its searches and the tags database.
// Every failing SQLite result becomes an exception named after the result code; the layer never
// catches and (except for a failed BEGIN or a failed rollback while unwinding) never logs.
//
// Threads: a connection is opened in serialized mode, so one connection may be used from several
// threads; a Statement or CachedStatement object is used by one thread at a time (the owner
// locks). Copies of a Connection share one handle through an atomic count.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace AM_Sqlite {

// Base of every failure; what() is SQLite's standard English text of the result code.
class sqlite_exception : public std::runtime_error {
public:
    explicit sqlite_exception(const std::string& message) : std::runtime_error(message) {}
    sqlite_exception(const sqlite_exception&) = default;
};

// One class per primary result code 1..26; any other code raises the base class itself.
namespace exceptions {
#define AM_SQLITE_EXCEPTION(name)                                                 \
    class name : public sqlite_exception {                                        \
    public:                                                                       \
        explicit name(const std::string& message) : sqlite_exception(message) {} \
        name(const name&) = default;                                              \
    }
AM_SQLITE_EXCEPTION(error);      // 1
AM_SQLITE_EXCEPTION(internal);   // 2
AM_SQLITE_EXCEPTION(perm);       // 3
AM_SQLITE_EXCEPTION(abort);      // 4
AM_SQLITE_EXCEPTION(busy);       // 5
AM_SQLITE_EXCEPTION(locked);     // 6
AM_SQLITE_EXCEPTION(nomem);      // 7
AM_SQLITE_EXCEPTION(readonly);   // 8
AM_SQLITE_EXCEPTION(interrupt);  // 9
AM_SQLITE_EXCEPTION(ioerr);      // 10
AM_SQLITE_EXCEPTION(corrupt);    // 11
AM_SQLITE_EXCEPTION(notfound);   // 12
AM_SQLITE_EXCEPTION(full);       // 13
AM_SQLITE_EXCEPTION(cantopen);   // 14
AM_SQLITE_EXCEPTION(protocol);   // 15
AM_SQLITE_EXCEPTION(empty);      // 16
AM_SQLITE_EXCEPTION(schema);     // 17
AM_SQLITE_EXCEPTION(toobig);     // 18
AM_SQLITE_EXCEPTION(constraint); // 19
AM_SQLITE_EXCEPTION(mismatch);   // 20
AM_SQLITE_EXCEPTION(misuse);     // 21
AM_SQLITE_EXCEPTION(nolfs);      // 22
AM_SQLITE_EXCEPTION(auth);       // 23
AM_SQLITE_EXCEPTION(format);     // 24
AM_SQLITE_EXCEPTION(range);      // 25
AM_SQLITE_EXCEPTION(notadb);     // 26
#undef AM_SQLITE_EXCEPTION
}  // namespace exceptions

// Raises the exception of the code with SQLite's text for it. Codes are compared whole, so an
// extended code (or 100 "row", 101 "done") raises the base class.
[[noreturn]] void throwSqliteError(int resultCode);

// The UTF-8 text SQLite is given for a file-system path.
std::string pathToUtf8(const std::filesystem::path& path);

// The answer of "PRAGMA journal_mode;".
enum class JournalMode : int { None = 0, Off = 1, Delete = 2, Truncate = 3, Persist = 4, Memory = 5, Wal = 6 };

// Shared handle to one open connection. Copies share it; the connection is closed (deferred, so
// statements still alive keep working) when the last copy and the last statement let go.
class Connection {
public:
    Connection() = default;  // no connection; every use raises misuse
    // Opens read-write, created when missing, serialized, private cache. Raises on failure.
    explicit Connection(const std::string& utf8Path);

    explicit operator bool() const { return static_cast<bool>(db_); }
    sqlite3* handle() const { return db_.get(); }
    // Raises misuse on an empty connection.
    sqlite3* checkedHandle() const;
    // How long a statement waits for another connection's lock before it fails with busy.
    void setBusyTimeout(int milliseconds) const;
    // The connection's last error message (for log lines; the exceptions carry the code's text).
    std::string lastErrorMessage() const;
    // Copies sharing this handle, statements included.
    long useCount() const { return db_.use_count(); }

private:
    std::shared_ptr<sqlite3> db_;
};

// Runs SQL text without a result callback; it may hold several statements separated by ";".
// On failure SQLite's message goes into errorMessage (when given) and the code is raised.
void execute(const Connection& connection, const std::string& sql, std::string* errorMessage = nullptr);

// Column 0 of the first row as int64 (NULL gives 0). No row raises the step's code, so an empty
// result raises the base class with "no more rows available".
int64_t queryInt64(const Connection& connection, const std::string& sql);

// None without an answer; otherwise journalModeFromText of the answer.
JournalMode queryJournalMode(const Connection& connection);
// "OFF", "DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL" in any case; any other text gives Off.
JournalMode journalModeFromText(const std::string& mode);

// One prepared statement; keeps its connection alive until it is finalized.
class Statement {
public:
    // Prepares the first statement of the text. Raises on failure.
    Statement(Connection connection, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite's raw answer: 100 row, 101 done, else the error code. Never raises.
    int step();

    // Parameter numbers start at 1. Every bind raises the code of a failure.
    void bindInt64(int parameter, int64_t value);
    void bindOptionalInt64(int parameter, std::optional<int64_t> value);  // none binds NULL
    // Bound up to the text's terminating zero; an empty (or null) text binds NULL, so an
    // equality condition on it matches no row.
    void bindText(int parameter, const char* text);
    void bindText(int parameter, const std::string& text);
    // Exactly length bytes; an empty text stays an empty text.
    void bindText(int parameter, const char* data, std::size_t length);
    // UTF-8 text of the path; an empty path is an empty text, not NULL.
    void bindPath(int parameter, const std::filesystem::path& path);

    // Columns count from 0.
    int columnType(int column) const;  // SQLITE_INTEGER .. SQLITE_NULL
    bool isNull(int column) const;
    std::string columnText(int column) const;  // exact bytes; NULL gives ""
    int64_t columnInt64(int column, int64_t nullValue = 0) const;

    // sqlite3_reset, then sqlite3_clear_bindings, between the rows of a batch. The reset's answer
    // repeats the last step's result, which its caller has already seen, so it is not raised.
    void resetAndClearBindings();

    sqlite3_stmt* handle() const { return stmt_; }
    const Connection& connection() const { return connection_; }

private:
    void finalize();
    sqlite3_stmt* checkedHandle() const;
    void checkBind(int resultCode) const;

    Connection connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement its owner keeps for repeated use, prepared on first use. One running number serves
// as the next parameter while binding and, after the caller sets it to 0, as the next column
// while reading. Not locked: the owner serialises its use.
class CachedStatement {
public:
    CachedStatement() = default;
    CachedStatement(Connection connection, const char* sql);

    // Resets and clears an existing statement, or prepares it; the running number becomes 1.
    CachedStatement& prepare();
    CachedStatement& bindNextInt64(int64_t value);
    CachedStatement& bindNextOptionalInt64(std::optional<int64_t> value);
    CachedStatement& bindNextText(std::string_view text);  // exact bytes; "" stays ""
    CachedStatement& bindNextPath(const std::filesystem::path& path);
    int step();  // raw answer, as Statement::step
    int64_t readNextInt64();     // NULL gives 0
    std::string readNextText();  // NULL gives ""

    int number() const { return number_; }
    void setNumber(int number) { number_ = number; }
    // Drops the prepared statement; the next prepare() starts afresh.
    void finalize() { statement_.reset(); }

    bool isPrepared() const { return static_cast<bool>(statement_); }
    const char* sql() const { return sql_; }
    const Connection& connection() const { return connection_; }

private:
    Statement& checkedStatement();

    std::unique_ptr<Statement> statement_;
    Connection connection_;
    int number_ = 0;
    const char* sql_ = "";
};

// Whether the connection is inside a transaction (not in autocommit mode).
bool isInTransaction(const Connection& connection);

// Brackets work in one transaction: deferred (takes the write lock at its first write, which in
// WAL mode fails at once when another connection wrote since the transaction's first read) or
// immediate (takes the write lock at its start, waiting the connection's busy timeout), the form
// of every transaction that writes. The guard ends the transaction when it goes out of
// scope: while an exception unwinds through it, it rolls back; otherwise it executes END and
// raises a failure (after rolling back, so the connection is never left inside a transaction).
// Callers that must know whether the commit succeeded call end() themselves.
class Transaction {
public:
    enum class Kind { Deferred, Immediate };
    // Executes "BEGIN TRANSACTION" (or "BEGIN IMMEDIATE TRANSACTION"); a failure is logged and
    // raised.
    explicit Transaction(const Connection& connection, Kind kind = Kind::Deferred);
    ~Transaction() noexcept(false);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // "ROLLBACK TRANSACTION"; raises on failure, detaches on success.
    void rollback();
    // "END TRANSACTION"; raises on failure (the guard stays attached, so the unwinding rolls
    // back), detaches on success.
    void end();
    bool isAttached() const { return static_cast<bool>(connection_); }

private:
    std::optional<Connection> connection_;
    int uncaughtAtBegin_ = 0;
};

}  // namespace AM_Sqlite
