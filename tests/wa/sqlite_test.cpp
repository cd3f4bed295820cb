// The SQLite layer: transactions that roll back unless committed, cached
// statements that survive nested use, readers that skip what they cannot read.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quilmera
