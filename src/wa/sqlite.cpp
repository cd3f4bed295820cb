/*
 * Wraps SQLite handles so that each statement, connection and transaction is released when its
 * owner goes. Statements come from Db::prepare, or from Db::cached, which lends a kept statement
 * and resets it when the lease ends. Db also holds two pieces of per-connection state: a table of
 * integer answers kept until the database changes, and a write-ahead-log hook that decides when
 * commits checkpoint. Transaction guards a BEGIN and rolls it back unless commit succeeded.
 */
#include "wa/sqlite.hpp"

#include <utility>

#include <fmt/format.h>

namespace quilmera::sql {

// --- Stmt ------------------------------------------------------------------

Stmt::Stmt(Stmt&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        // Finalizing a null statement is a harmless no-op, so a moved-from or default target needs
        // no check.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

int Stmt::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Err Stmt::error(int rc) const {
    // The connection's message describes the last failing call; bind errors
    // leave it untouched, so fall back on the code's own text.
    if (db_ && sqlite3_errcode(db_) == rc) return Err{sqlite3_errmsg(db_)};
    return Err{sqlite3_errstr(rc)};
}

Result<void> Stmt::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return error(rc);
    return {};
}

Result<void> Stmt::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return error(rc);
    return {};
}

Result<void> Stmt::bind(int index, std::nullptr_t) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return error(rc);
    return {};
}

Result<void> Stmt::bind(int index, const std::optional<std::string>& text) {
    if (!text) return bind(index, nullptr);
    return bind(index, std::string_view(*text));
}

Result<void> Stmt::bind_column(int index, const Stmt& from, int column) {
    // SQLite binds a copy of the value, so `from` may be stepped or reset afterwards. `from` must
    // have a current row.
    int rc = sqlite3_bind_value(stmt_, index, sqlite3_column_value(from.stmt_, column));
    if (rc != SQLITE_OK) return error(rc);
    return {};
}

Result<bool> Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any code other than a row or the end, such as SQLITE_BUSY, becomes an error with the
    // database's text.
    return error(rc);
}

Result<void> Stmt::run() {
    for (;;) {
        bool row = TRY(step());
        if (!row) return {};
    }
}

void Stmt::reset() {
    // The error that sqlite3_reset repeats from the last step is dropped here. Clearing the binds
    // keeps a reused statement from running with the previous call's values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

ColumnType Stmt::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return ColumnType::Integer;
        case SQLITE_FLOAT: return ColumnType::Float;
        case SQLITE_TEXT: return ColumnType::Text;
        case SQLITE_BLOB: return ColumnType::Blob;
        default: return ColumnType::Null;
    }
}

std::int64_t Stmt::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Stmt::column_text(int column) const {
    // The text must be fetched before its byte count, which then measures that UTF-8 text. A NULL
    // column gives a null pointer here.
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
}

std::optional<std::string> Stmt::column_opt_text(int column) const {
    // The type is checked first because column_text cannot tell NULL from an empty text.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return column_text(column);
}

// --- CachedStmt --------------------------------------------------------------

CachedStmt::CachedStmt(Stmt owned) : owned_(std::make_unique<Stmt>(std::move(owned))) {
    // Pointing stmt_ at the owned statement lets the destructor reset it the same way. in_use_
    // stays null, as no cache flag belongs to it.
    stmt_ = owned_.get();
}

CachedStmt::CachedStmt(CachedStmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      owned_(std::move(other.owned_)) {}

CachedStmt::~CachedStmt() {
    // A moved-from lease holds nothing and hands nothing back.
    if (!stmt_) return;
    stmt_->reset();
    if (in_use_) *in_use_ = false;
}

// --- Db ----------------------------------------------------------------------

Result<Db> Db::open(const std::filesystem::path& file, OpenMode mode, int busy_timeout_ms) {
    // NOMUTEX gives multi-thread mode: SQLite does no locking of its own on this connection.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    flags |= mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Db db(raw);  // owns the handle even when opening failed
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle that holds the detailed message.
        std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return Err{std::move(text)};
    }
    // Extended codes are on, so transaction_lost must mask them down to their primary code.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    return db;
}

Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      kept_(std::move(other.kept_)),
      checkpoint_policy_(std::move(other.checkpoint_policy_)) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        // The target's statements and connection are closed before it takes over the other's.
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        kept_ = std::move(other.kept_);
        checkpoint_policy_ = std::move(other.checkpoint_policy_);
    }
    return *this;
}

Db::~Db() { close(); }

void Db::close() {
    if (cache_) cache_->clear();  // statements first: the connection closes cleanly
    if (db_) sqlite3_close_v2(db_);
    // Nulling the handle makes a later close, from the destructor after a move for example, do
    // nothing.
    db_ = nullptr;
}

Result<void> Db::exec(std::string_view sql) {
    std::string text(sql);  // sqlite3_exec wants a terminated string
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string error = message ? message : sqlite3_errstr(rc);
    // The message sqlite3_exec allocates must be freed by SQLite; freeing null does nothing.
    sqlite3_free(message);
    return Err{std::move(error)};
}

Result<Stmt> Db::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // The length is passed, so the view needs no terminator. Only the first statement of the text
    // is prepared.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return Err{sqlite3_errmsg(db_)};
    }
    // A text of only blanks or comments prepares successfully but yields no statement.
    if (!raw) return Err{"requête SQL vide"};
    return Stmt(db_, raw);
}

Result<CachedStmt> Db::cached(std::string_view sql) {
    // The transparent comparator finds the entry from the string_view without building a string.
    auto it = cache_->find(sql);
    if (it == cache_->end()) {
        sqlite3_stmt* raw = nullptr;
        // PERSISTENT tells SQLite the statement will be kept and reused for a long time.
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &raw, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            return Err{sqlite3_errmsg(db_)};
        }
        if (!raw) return Err{"requête SQL vide"};
        it = cache_->emplace(std::string(sql), CacheEntry{Stmt(db_, raw), false}).first;
    }
    // The same text used twice at once (a nested use) gets a statement of its own.
    if (it->second.in_use) return CachedStmt(TRY(prepare(sql)));
    it->second.in_use = true;
    // The lease clears this flag and resets the statement when it ends. For example, a query_int
    // on a text whose lease is still held elsewhere gets a fresh statement, finalized with its own
    // lease.
    return CachedStmt(&it->second.stmt, &it->second.in_use);
}

void Db::defer_checkpoints(std::function<bool(int pages)> after_commit, int request_pages, int inline_pages) {
    checkpoint_policy_ =
        std::make_unique<CheckpointPolicy>(CheckpointPolicy{std::move(after_commit), request_pages, inline_pages});
    // Registering a WAL hook replaces SQLite's automatic checkpoint. The policy sits behind a
    // unique_ptr so the pointer given to SQLite survives a move of the Db.
    sqlite3_wal_hook(db_, on_log_commit, checkpoint_policy_.get());
}

// Called by SQLite after each commit, with the number of pages in the log.
int Db::on_log_commit(void* policy, sqlite3* db, const char* schema, int pages) {
    const auto& rules = *static_cast<const CheckpointPolicy*>(policy);
    // Example with request 500 and inline 4000. A log of 300 pages does nothing. At 800,
    // after_commit is asked and a true answer checkpoints. At 4000 the checkpoint runs without
    // asking, since the || short-circuits.
    if (pages >= rules.inline_pages || (pages >= rules.request_pages && rules.after_commit(pages)))
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

Result<Db::LogPages> Db::checkpoint() {
    LogPages pages;
    // A null schema name checkpoints every attached database.
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages.in_log, &pages.copied);
    if (rc != SQLITE_OK) return Err{sqlite3_errmsg(db_)};
    return pages;
}

Db::ChangeMark Db::change_mark() {
    // "PRAGMA data_version" moves with the commits of other connections
    // only; the connection's own changes are counted apart.
    return ChangeMark{query_int(*this, "PRAGMA data_version").value_or(-1), sqlite3_total_changes64(db_)};
}

std::optional<std::int64_t> Db::query_int_kept(std::string_view sql) {
    ChangeMark mark = change_mark();
    auto it = kept_.find(sql);
    // A kept answer is reused only when data_version could be read and both counters are
    // unchanged. A stored "none" answer is reused the same way.
    if (it != kept_.end() && mark.data_version >= 0 && it->second.mark == mark) return it->second.value;
    auto value = query_int(*this, sql);
    kept_.insert_or_assign(std::string(sql), KeptValue{mark, value});
    return value;
}

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// SQLite is outside autocommit exactly while a transaction is open.
bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Db::error_text() const { return sqlite3_errmsg(db_); }

bool Db::transaction_lost() const {
    // No transaction left means SQLite has already rolled it back.
    if (!in_transaction()) return true;
    // For example, SQLITE_IOERR_WRITE, 778, masks to 10, which is SQLITE_IOERR.
    switch (sqlite3_extended_errcode(db_) & 0xff) {  // the primary code
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_BUSY:
        case SQLITE_INTERRUPT:
        case SQLITE_CORRUPT:
        // The store, not the row, refuses: a disk gone read-only, a file
        // that cannot be opened or read as a database. Every statement that
        // follows would fail alike, and skipping them would answer the batch
        // as stored.
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_NOTADB: return true;
        // A constraint, a value too big or of the wrong type: that row only.
        default: return false;
    }
}

// --- Transaction -------------------------------------------------------------

Result<Transaction> Transaction::begin(Db& db, std::string_view begin_sql) {
    // A failed BEGIN yields no guard, so nothing is rolled back later.
    TRY_VOID(db.exec(begin_sql));
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
    if (open_) rollback();
}

void Transaction::rollback() {
    // Cleared first, so the destructor never rolls back a second time.
    open_ = false;
    // A failed statement may already have ended the transaction.
    if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
    auto result = db_->exec("COMMIT");
    if (!result) {
        // A failed COMMIT, such as a busy one, can leave the transaction open; rolling back here
        // ends it either way.
        rollback();
        return result;
    }
    open_ = false;
    return {};
}

namespace detail {

std::vector<std::string> collect_text_column(Stmt& stmt) {
    std::vector<std::string> values;
    for (;;) {
        auto row = stmt.step();
        // A step error ends the list just like the end of rows, keeping what was read.
        if (!row || !*row) break;
        // Integers and NULLs are skipped here, even though column_text would convert them.
        if (stmt.column_type(0) != ColumnType::Text) continue;
        values.push_back(stmt.column_text(0));
    }
    return values;
}

}  // namespace detail

}  // namespace quilmera::sql
