#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaro {

// What SQLite refused; what() says what was being done and SQLite's reason.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement, finalised on every way out.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* database, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, as in SQLite.
    void bind(int index, long long value);
    void bind(int index, double value);
    void bind(int index, const std::string& text);
    void bindBlob(int index, const std::string& bytes);
    // Runs the statement to its end and makes it ready for new values.
    void run();

private:
    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

// A database file written by one thread, closed on every way out. Written
// without a rollback journal: the file is new and only becomes the user's
// once it is whole (TemporaryFile), so a crash has nothing to roll back.
class SqliteDatabase {
public:
    explicit SqliteDatabase(const std::string& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void execute(const std::string& sql);
    sqlite3* handle() const { return database_; }
    // Closes now, reporting what the last writes left undone.
    void close();

private:
    sqlite3* database_ = nullptr;
};

// Inserts go into transactions of a few thousand rows: one transaction per
// row would wait for the disk each time, one for the whole file would hold
// every changed page in memory.
class BatchedTransactions {
public:
    explicit BatchedTransactions(SqliteDatabase& database) : database_(database) {}
    // Counts a row; begins or commits as needed.
    void row();
    void commit();

private:
    SqliteDatabase& database_;
    int rows_ = 0;
    bool open_ = false;
};

} // namespace tessaro
