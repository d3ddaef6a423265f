/*
 * Wraps the SQLite calls that the tile databases need, turning each failure into a SqliteError
 * that names the step and gives SQLite's message. A statement is prepared once and rebound for
 * each row. The database is opened without journal or syncing, and BatchedTransactions groups
 * inserts by count.
 */
#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace tessaro {

namespace {

constexpr int kRowsPerTransaction = 2000;

[[noreturn]] void Fail(sqlite3* database, const std::string& doing)
{
    // A null handle means SQLite could not allocate one, so there is no message to ask it for.
    throw SqliteError(doing + ": " + (database ? sqlite3_errmsg(database) : "out of memory"));
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* database, const std::string& sql) : database_(database)
{
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
        Fail(database, "Cannot prepare " + sql);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement_);
}

void SqliteStatement::bind(int index, long long value)
{
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) Fail(database_, "Cannot bind a number");
}

void SqliteStatement::bind(int index, double value)
{
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) Fail(database_, "Cannot bind a number");
}

void SqliteStatement::bind(int index, const std::string& text)
{
    if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        Fail(database_, "Cannot bind a text");
}

void SqliteStatement::bindBlob(int index, const std::string& bytes)
{
    // Bound without a copy: run() follows before the bytes go.
    if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC) != SQLITE_OK)
        Fail(database_, "Cannot bind a tile");
}

void SqliteStatement::run()
{
    const int status = sqlite3_step(statement_);
    // The statement is reset and cleared before the status is checked, so it can be reused even
    // after a failed step.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (status != SQLITE_DONE && status != SQLITE_ROW) Fail(database_, "Cannot write");
}

SqliteDatabase::SqliteDatabase(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails; that handle holds the message
        // and must still be closed.
        const std::string reason = database_ ? sqlite3_errmsg(database_) : "out of memory";
        sqlite3_close(database_);
        throw SqliteError("Cannot open " + path + ": " + reason);
    }
    execute("PRAGMA journal_mode=OFF");
    execute("PRAGMA synchronous=OFF");
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(database_);
}

void SqliteDatabase::execute(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : sqlite3_errmsg(database_);
        // The message that sqlite3_exec allocates is freed with sqlite3_free; the error quotes
        // only the first 60 characters of the SQL.
        sqlite3_free(message);
        throw SqliteError("Cannot run " + sql.substr(0, 60) + ": " + reason);
    }
}

void SqliteDatabase::close()
{
    // If the close fails, database_ stays set, so the destructor's sqlite3_close_v2 still releases
    // the handle.
    if (sqlite3_close(database_) != SQLITE_OK) Fail(database_, "Cannot close");
    database_ = nullptr;
}

void BatchedTransactions::row()
{
    if (!open_) {
        database_.execute("BEGIN");
        open_ = true;
    }
    // A transaction begins on the first row after a commit, and every 2000th counted row commits
    // it.
    if (++rows_ % kRowsPerTransaction == 0) commit();
}

void BatchedTransactions::commit()
{
    // With nothing open this does nothing, so callers may commit at the end whatever the count.
    if (!open_) return;
    database_.execute("COMMIT");
    open_ = false;
}

} // namespace tessaro
