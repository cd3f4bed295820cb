// The SQLite layer: transactions that roll back unless committed, cached
// statements that survive nested use, readers that skip what they cannot read.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {
namespace {

class Sqlite : public ::testing::Test {
protected:
    Sqlite() : db_(sql::Db::open(dir_.path() / "t.db").value()) {
        EXPECT_TRUE(db_.exec("CREATE TABLE t(k TEXT PRIMARY KEY, v)"));
    }
    std::int64_t rows() { return sql::query_int(db_, "SELECT count(*) FROM t").value_or(-1); }

    test::TempDir dir_;
    sql::Db db_;
};

TEST_F(Sqlite, TransactionRollsBackUnlessCommitted) {
    {
        auto tx = sql::Transaction::begin(db_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db_.exec("INSERT INTO t VALUES('a', 1)"));
    }
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(db_.in_transaction());
    {
        auto tx = sql::Transaction::begin(db_);
        ASSERT_TRUE(db_.exec("INSERT INTO t VALUES('a', 1)"));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(rows(), 1);
    // A transaction cannot begin inside another: the error is the database's.
    auto outer = sql::Transaction::begin(db_);
    auto inner = sql::Transaction::begin(db_);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error(), "cannot start a transaction within a transaction");
}

TEST_F(Sqlite, BindsArePositionalAndNeverSpliced) {
    auto insert = db_.prepare("INSERT INTO t VALUES(?1, ?2)");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->parameter_count(), 2);
    for (const char* key : {"x'); DROP TABLE t; --", "é"}) {
        ASSERT_TRUE(insert->bind_all(key, std::optional<std::string>()));
        ASSERT_TRUE(insert->run());
        insert->reset();
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(insert->bind(3, std::int64_t{1}));  // out of range
    auto dup = insert->bind_all("é", 1);
    ASSERT_TRUE(dup);
    auto failed = insert->run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "UNIQUE constraint failed: t.k");
}

TEST_F(Sqlite, CachedStatementsAreResetAndNestedUseGetsItsOwn) {
    const char* text = "SELECT k FROM t ORDER BY k";
    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES('a', 1), ('b', 2)"));
    auto outer = db_.cached(text);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(*(*outer)->step());
    EXPECT_EQ((*outer)->column_text(0), "a");
    {
        auto inner = db_.cached(text);  // the cached one is busy
        ASSERT_TRUE(*(*inner)->step());
        EXPECT_EQ((*inner)->column_text(0), "a");
    }
    ASSERT_TRUE(*(*outer)->step());
    EXPECT_EQ((*outer)->column_text(0), "b");
    EXPECT_FALSE(db_.cached("SELECT nope FROM t"));
}

TEST_F(Sqlite, TextColumnReaderSkipsOtherTypes) {
    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES('a', 'un'), ('b', 2), ('c', NULL), ('d', 'quatre')"));
    EXPECT_EQ(sql::read_text_column(db_, "SELECT v FROM t ORDER BY k"), (std::vector<std::string>{"un", "quatre"}));
    EXPECT_EQ(sql::read_text_column(db_, "SELECT k FROM t WHERE v=?1", 2), std::vector<std::string>{"b"});
    EXPECT_TRUE(sql::read_text_column(db_, "not sql").empty());
    EXPECT_EQ(sql::query_int(db_, "SELECT v FROM t WHERE k='a'"), std::nullopt);
}

TEST_F(Sqlite, OpenReportsTheDatabaseError) {
    auto missing = sql::Db::open(dir_.path() / "absent" / "x.db");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "unable to open database file");
    auto read_only = sql::Db::open(dir_.path() / "t.db", sql::OpenMode::ReadOnly);
    ASSERT_TRUE(read_only);
    EXPECT_FALSE(read_only->exec("INSERT INTO t VALUES('z', 0)"));
}

// The log's checkpoints leave the commits: a commit past `request_pages` only
// tells the owner, who runs one later or has this commit run it, and a log
// nobody checkpoints is still copied back inside the commit that brings it
// to `inline_pages`.
TEST_F(Sqlite, DeferredCheckpointsAreAskedForAndTheLogStaysBounded) {
    ASSERT_TRUE(db_.exec("PRAGMA journal_mode=WAL"));
    auto page = sql::query_int(db_, "PRAGMA page_size").value_or(4096);
    auto log_pages = [&] {
        std::error_code ec;
        auto bytes = std::filesystem::file_size(dir_.path() / "t.db-wal", ec);
        return ec ? 0 : static_cast<std::int64_t>(bytes) / (page + 24);
    };
    int requests = 0;
    bool copy_in_commit = false;
    db_.defer_checkpoints(
        [&](int) {
            ++requests;
            return copy_in_commit;
        },
        40, 400);
    int key = 0;
    auto commit_about_ten_pages = [&] {
        auto tx = sql::Transaction::begin(db_);
        ASSERT_TRUE(tx);
        auto insert = db_.prepare("INSERT INTO t VALUES(?1, randomblob(4000))");
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(insert->bind(1, std::to_string(key++)));
            ASSERT_TRUE(insert->run());
            insert->reset();
        }
        ASSERT_TRUE(tx->commit());
    };

    // Past the request threshold, the commits ask and leave the log as it is.
    for (int i = 0; i < 10; ++i) commit_about_ten_pages();
    EXPECT_GT(requests, 0);
    EXPECT_GE(log_pages(), 100);
    // The owner's checkpoint copies the log back: the next commits reuse it.
    auto copied = db_.checkpoint();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->copied, copied->in_log);
    EXPECT_GE(copied->in_log, 100);
    std::int64_t after_checkpoint = log_pages();
    for (int i = 0; i < 3; ++i) commit_about_ten_pages();
    EXPECT_EQ(log_pages(), after_checkpoint);
    // So does a commit told to copy it back itself.
    for (int i = 0; i < 10; ++i) commit_about_ten_pages();
    std::int64_t grown = log_pages();
    EXPECT_GT(grown, after_checkpoint);
    copy_in_commit = true;
    commit_about_ten_pages();
    copy_in_commit = false;
    std::int64_t after_copy = log_pages();
    for (int i = 0; i < 3; ++i) commit_about_ten_pages();
    EXPECT_EQ(log_pages(), after_copy);

    // Nobody checkpoints: the commit that reaches the inline threshold does.
    for (int i = 0; i < 100; ++i) commit_about_ten_pages();
    EXPECT_LT(log_pages(), 450);
    EXPECT_EQ(rows(), 1270);
}

TEST_F(Sqlite, AKeptAnswerIsReusedUntilTheDatabaseChanges) {
    ASSERT_TRUE(db_.exec("PRAGMA journal_mode=WAL"));
    // runs() counts how often the query really runs.
    static int runs = 0;
    runs = 0;
    ASSERT_EQ(sqlite3_create_function(db_.handle(), "runs", 0, SQLITE_UTF8, nullptr,
                                      [](sqlite3_context* context, int, sqlite3_value**) {
                                          sqlite3_result_int(context, ++runs);
                                      },
                                      nullptr, nullptr),
              SQLITE_OK);
    constexpr std::string_view kCount = "SELECT count(*) * 1000 + runs() FROM t";
    EXPECT_EQ(db_.query_int_kept(kCount), 1);
    EXPECT_EQ(db_.query_int_kept(kCount), 1);  // nothing changed: not run again

    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES('a', 1)"));  // through this connection
    EXPECT_EQ(db_.query_int_kept(kCount), 1002);
    EXPECT_EQ(db_.query_int_kept(kCount), 1002);

    auto other = sql::Db::open(dir_.path() / "t.db");  // through another one
    ASSERT_TRUE(other && other->exec("INSERT INTO t VALUES('b', 2)"));
    EXPECT_EQ(db_.query_int_kept(kCount), 2003);
    EXPECT_EQ(db_.query_int_kept(kCount), 2003);
    EXPECT_EQ(sql::query_int(db_, "SELECT count(*) FROM t"), 2);
}

}  // namespace
}  // namespace quilmera
