#pragma once
// A small RAII layer over the SQLite C API: a connection, prepared
// statements with positional binds, a cache for statements run per message,
// and a transaction guard. Errors come back as the database's own text.
//
// Neither a connection nor its statements lock anything themselves: the
// store opens its connection in multi-thread mode and every use happens
// under the mutex that guards it (`Wa.db`).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quilmera::sql {

enum class ColumnType { Integer, Float, Text, Blob, Null };

// A prepared statement. Binds are positional (?1 is index 1); text is copied
// by SQLite at bind time, so temporaries are fine.
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    int parameter_count() const;

    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::nullptr_t);
    Result<void> bind(int index, const std::optional<std::string>& text);
    // Binds a copy of `column` of `from`'s current row, as it is (type included).
    Result<void> bind_column(int index, const Stmt& from, int column);

    // Binds the values to ?1, ?2, ... in order.
    template <class... Values>
    Result<void> bind_all(const Values&... values) {
        int index = 0;
        Result<void> result;
        (void)index;
        ((result.ok() ? (void)(result = bind(++index, values)) : (void)0), ...);
        return result;
    }

    // One step: true when a row is ready to read, false when the statement
    // has finished.
    Result<bool> step();
    // Steps to the end, ignoring any rows.
    Result<void> run();
    // Ready to run again: resets the statement and clears its binds.
    void reset();

    // Column reads of the current row (index from 0).
    ColumnType column_type(int column) const;
    std::int64_t column_int(int column) const;
    // The value as text ("" for NULL); integers are converted by SQLite.
    std::string column_text(int column) const;
    // None for NULL.
    std::optional<std::string> column_opt_text(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Err error(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db;

// A statement borrowed from the connection's cache; reset and handed back
// when the lease ends. Leases must end before the connection does.
class CachedStmt {
public:
    CachedStmt(Stmt* stmt, bool* in_use) : stmt_(stmt), in_use_(in_use) {}
    explicit CachedStmt(Stmt owned);
    CachedStmt(CachedStmt&& other) noexcept;
    CachedStmt& operator=(CachedStmt&&) = delete;
    CachedStmt(const CachedStmt&) = delete;
    ~CachedStmt();

    Stmt& operator*() const { return *stmt_; }
    Stmt* operator->() const { return stmt_; }

private:
    Stmt* stmt_ = nullptr;
    bool* in_use_ = nullptr;
    std::unique_ptr<Stmt> owned_;  // when the cached one was already lent out
};

enum class OpenMode { ReadWriteCreate, ReadOnly };

// One database connection.
class Db {
public:
    // Opens `file` (URI file names accepted) in multi-thread mode with
    // extended result codes and the given busy time-out.
    static Result<Db> open(const std::filesystem::path& file, OpenMode mode = OpenMode::ReadWriteCreate,
                           int busy_timeout_ms = 5000);

    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // Runs a text of one or more statements, without parameters.
    Result<void> exec(std::string_view sql);
    Result<Stmt> prepare(std::string_view sql);
    // A statement prepared once and kept for the life of the connection
    // (statements run for every captured message). Keyed by its text: for
    // fixed texts only, never for texts built per call.
    Result<CachedStmt> cached(std::string_view sql);

    // Takes the write-ahead log's checkpoints out of the commits. SQLite's
    // automatic checkpoint runs inside the commit that brings the log to
    // 1,000 pages; in its place, once the log holds `request_pages` pages,
    // each commit calls `after_commit` with their number (it must neither
    // block nor use the connection), which answers whether this commit is to
    // copy the log back itself all the same. A log that reaches
    // `inline_pages` is checkpointed inside the commit, as SQLite would.
    void defer_checkpoints(std::function<bool(int pages)> after_commit, int request_pages, int inline_pages);
    // A passive checkpoint: copies the log into the database file as far as
    // no reader needs it, without waiting. Answers the pages in the log and
    // those copied back.
    struct LogPages {
        int in_log = 0;
        int copied = 0;
    };
    Result<LogPages> checkpoint();

    // A one-value query without parameters whose answer is kept while the
    // database is unchanged, by this connection or another: for counts that
    // walk a whole index and are asked for again and again. None when there
    // is no row, the value is not an integer or the query fails.
    std::optional<std::int64_t> query_int_kept(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;
    std::string error_text() const;
    // After a failed call: whether the transaction under way is lost. SQLite
    // may roll the whole transaction back on its own after a full disk, an
    // I/O error, a lack of memory or a busy time-out (and then runs what
    // follows outside any transaction); after such an error, or one that
    // says the store itself refuses writes (read-only, cannot open, no
    // permission, not a database), the caller must not go on even when it
    // did not. An error about the row itself (a constraint, a value too big
    // or of the wrong type) leaves the transaction to go on.
    bool transaction_lost() const;
    sqlite3* handle() const { return db_; }

private:
    struct CacheEntry {
        Stmt stmt;
        bool in_use = false;
    };
    using Cache = std::map<std::string, CacheEntry, std::less<>>;

    // What tells a change: commits of other connections, rows changed here.
    struct ChangeMark {
        std::int64_t data_version = -1;
        std::int64_t changes = -1;
        bool operator==(const ChangeMark&) const = default;
    };
    struct KeptValue {
        ChangeMark mark;
        std::optional<std::int64_t> value;
    };
    ChangeMark change_mark();

    struct CheckpointPolicy {
        std::function<bool(int)> after_commit;
        int request_pages = 0;
        int inline_pages = 0;
    };

    explicit Db(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}
    void close();
    static int on_log_commit(void* policy, sqlite3* db, const char* schema, int pages);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Cache> cache_;                         // stable address for the leases
    std::map<std::string, KeptValue, std::less<>> kept_;
    std::unique_ptr<CheckpointPolicy> checkpoint_policy_;  // stable address for SQLite's hook
};

// Rolls back unless committed. A failed commit rolls back at once.
class Transaction {
public:
    static Result<Transaction> begin(Db& db, std::string_view begin_sql = "BEGIN DEFERRED");
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Db& db) : db_(&db) {}
    void rollback();

    Db* db_ = nullptr;
    bool open_ = true;
};

// Runs a one-column query and collects each value that reads as text; a
// row holding another type is skipped, and an error ends the list with the
// rows read so far (an empty list when the query cannot run).
template <class... Params>
std::vector<std::string> read_text_column(Db& db, std::string_view sql, const Params&... params);

// The first column of the first row as an integer; none when there is no
// row, the value is not an integer or the query fails.
template <class... Params>
std::optional<std::int64_t> query_int(Db& db, std::string_view sql, const Params&... params);

// ---------------------------------------------------------------------------

namespace detail {
std::vector<std::string> collect_text_column(Stmt& stmt);
}

template <class... Params>
std::vector<std::string> read_text_column(Db& db, std::string_view sql, const Params&... params) {
    auto stmt = db.prepare(sql);
    if (!stmt || !stmt->bind_all(params...)) return {};
    return detail::collect_text_column(*stmt);
}

template <class... Params>
std::optional<std::int64_t> query_int(Db& db, std::string_view sql, const Params&... params) {
    auto stmt = db.cached(sql);
    if (!stmt || !(*stmt)->bind_all(params...)) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row || (*stmt)->column_type(0) != ColumnType::Integer) return std::nullopt;
    return (*stmt)->column_int(0);
}

}  // namespace quilmera::sql
