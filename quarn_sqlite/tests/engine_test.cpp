// The engine over a real SQLite connection: rows, kinds, parameter counts, failures and the log.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/log/capture.hpp"
#include "quarn_sqlite/connection.hpp"
#include "quarn_sqlite/engine.hpp"
#include "quarn_sqlite/output.hpp"

namespace {

using namespace quarn::query;
using quarn::ColumnKind;
using quarn::SqliteRawValue;
namespace engine = quarn_sqlite::engine;

// gtest builds a new fixture for each test, so a test starts from its own in-memory database
// holding the single row a = 1.
class Engine : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so no test calls h() while conn is
  // still empty.
  void SetUp() override {
    auto c = quarn_sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok()) << c.error().message;
    conn.emplace(std::move(c).value());
    ASSERT_TRUE(engine::execute_raw(h(), "CREATE TABLE kv_pairs (id TEXT PRIMARY KEY, value TEXT NOT NULL)").ok());
    ASSERT_TRUE(engine::execute(h(), insert_pair("a", "1")).ok());
  }
  engine::Handle h() { return conn->engine(); }
  // Kinds passed here are always present, even as an empty list; tests that need no kinds at all
  // build the RawQuery themselves with std::nullopt.
  quarn::Result<Rows> raw(const char* text, std::vector<ColumnKind> kinds, std::vector<SqliteRawValue> params = {}) {
    return engine::query_raw(h(), RawQuery{text, std::move(params), std::move(kinds)});
  }
  std::optional<quarn_sqlite::Connection> conn;
};

TEST_F(Engine, StoreQueriesFindRowsOrNone) {
  auto found = fetch_value_by_id("a", h());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), std::optional<std::string>("1"));
  auto missing = fetch_value_by_id("b", h());
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());

  // The query reads no columns, so a match is one empty Row and a miss is no row.
  auto rows = engine::select(h(), exists_by_id_query("a"));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value(), Rows{Row{}});
  EXPECT_TRUE(engine::select(h(), exists_by_id_query("b")).value().empty());

  // An update that matches nothing still succeeds.
  EXPECT_TRUE(update_value_by_id("b", "2", h()).ok());
  EXPECT_TRUE(update_value_by_id("a", "3", h()).ok());
  EXPECT_EQ(fetch_value_by_id("a", h()).value(), std::optional<std::string>("3"));
}

TEST_F(Engine, RawQueryWithoutKindsCountsRows) {
  ASSERT_TRUE(engine::execute(h(), insert_pair("b", "2")).ok());
  // Without kinds no column is read, and each result row becomes an empty Row: the seeded a and
  // the added b give two.
  auto rows = engine::query_raw(h(), RawQuery{"SELECT id FROM kv_pairs", {}, std::nullopt});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value(), (Rows{Row{}, Row{}}));
  EXPECT_TRUE(exists_raw("select 1 from sqlite_master where type='table' and name = 'kv_pairs' limit 1", {}, h()).value());
  EXPECT_FALSE(exists_raw("select 1 from sqlite_master where name = ?", {SqliteRawValue::text("nope")}, h()).value());
}

TEST_F(Engine, ColumnKinds) {
  // The integer 7 is widened to 7.0 for a Real kind, and x'' must stay an empty blob under a
  // nullable kind. SQLite hands out a null pointer for a zero-length blob, so the pointer alone
  // cannot tell it from NULL.
  const char* q = "SELECT NULL, 7, 2.5, 'x', x'0102', x''";
  auto ok = raw(q, {ColumnKind::NullableText, ColumnKind::Real, ColumnKind::NullableReal, ColumnKind::Text,
                    ColumnKind::Blob, ColumnKind::NullableBlob});
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok.value().at(0), (Row{SqliteRawValue::null(), SqliteRawValue::real(7.0), SqliteRawValue::real(2.5),
                                   SqliteRawValue::text("x"), SqliteRawValue::blob({1, 2}), SqliteRawValue::blob({})}));
  // Each refusal has one cause: NULL for a kind that is not nullable, a fraction for an integer,
  // text for a blob, and two kinds for a one-column row.
  EXPECT_FALSE(raw("SELECT NULL", {ColumnKind::Text}).ok());
  EXPECT_FALSE(raw("SELECT 2.5", {ColumnKind::Integer}).ok());
  EXPECT_FALSE(raw("SELECT 'x'", {ColumnKind::Blob}).ok());
  EXPECT_FALSE(raw("SELECT 1", {ColumnKind::Integer, ColumnKind::Integer}).ok()) << "position beyond the row";
}

TEST_F(Engine, ParametersRoundTripAndMustMatchPlaceholders) {
  // The length 3 keeps the text whole past its embedded zero byte, and the empty blob has to come
  // back as a blob, not as NULL.
  std::vector<SqliteRawValue> values = {SqliteRawValue::null(), SqliteRawValue::integer(-5), SqliteRawValue::real(0.25),
                                        SqliteRawValue::text(std::string("a\0b", 3)), SqliteRawValue::blob({})};
  auto rows = raw("SELECT ?, ?, ?, ?, ?",
                  {ColumnKind::NullableInteger, ColumnKind::Integer, ColumnKind::Real, ColumnKind::Text,
                   ColumnKind::Blob},
                  values);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  EXPECT_EQ(rows.value().at(0), values);

  // SQLite would read an unbound placeholder as NULL; two values for three placeholders must fail
  // instead.
  auto mismatch = raw("SELECT ?, ?, ?", {}, {SqliteRawValue::integer(1), SqliteRawValue::integer(2)});
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().code, SQLITE_RANGE);
}

TEST_F(Engine, FailuresCarrySqliteCodesAndStatementsAreLogged) {
  // Capture starts after SetUp, so its CREATE and INSERT are absent from the texts compared below.
  platform::log::Capture log({"quarn_sqlite::engine"});
  // The key is a bound value and must not reach the log.
  auto missing_table = engine::query_raw(h(), RawQuery{"SELECT * FROM nowhere WHERE id = ?",
                                                       {SqliteRawValue::text("s3cr3t")}, std::nullopt});
  ASSERT_FALSE(missing_table.ok());
  EXPECT_EQ(missing_table.error().code, SQLITE_ERROR);
  EXPECT_NE(missing_table.error().message.find("no such table"), std::string::npos);

  // SetUp already stored the key a. The expected code is the extended one, which tells a primary
  // key clash from other constraint failures.
  auto duplicate = engine::execute(h(), insert_pair("a", "again"));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);

  EXPECT_FALSE(engine::execute_raw(h(), "SELECT 1").ok()) << "a write must not yield rows";

  // All three statements failed, yet each is logged once, in order and with placeholders in place
  // of values.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"exec: SELECT * FROM nowhere WHERE id = ?",
                                                   "exec: INSERT INTO kv_pairs (id,value) VALUES (?,?)",
                                                   "exec: SELECT 1"}));
  EXPECT_FALSE(log.contains("s3cr3t"));
}

TEST(TextFromValue, TakesOverOrCopiesAndRefusesOtherVariants) {
  SqliteRawValue shared = SqliteRawValue::text("abc");
  // Both values refer to one text, so moving it out through copy would be seen in shared.
  SqliteRawValue copy = shared;
  EXPECT_EQ(quarn::text_from_value(copy).value(), "abc");
  EXPECT_EQ(*shared.get_if<SqliteRawValue::Text>()->text, "abc") << "a shared text is copied, not taken";
  auto wrong = quarn::text_from_value(SqliteRawValue::integer(1));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "incorrect value in SqliteRawValue");
}

TEST(Transaction, RollsBackUnlessCommitted) {
  auto c = quarn_sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c.ok());
  auto& conn = c.value();
  ASSERT_TRUE(engine::execute_raw(conn.engine(), "CREATE TABLE kv_pairs (id TEXT PRIMARY KEY, value TEXT NOT NULL)").ok());
  {
    // Leaving the block without commit() destroys the transaction and undoes the insert.
    auto t = quarn_sqlite::Transaction::begin_deferred(conn);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(engine::execute(t.value().engine(), insert_pair("dropped", "1")).ok());
    EXPECT_FALSE(conn.autocommit());
  }
  // SQLite refuses a BEGIN inside an open transaction, so the next block depends on this rollback.
  EXPECT_TRUE(conn.autocommit());
  {
    auto t = quarn_sqlite::Transaction::begin_deferred(conn);
    ASSERT_TRUE(engine::execute(t.value().engine(), insert_pair("kept", "1")).ok());
    ASSERT_TRUE(t.value().commit().ok());
  }
  EXPECT_FALSE(fetch_value_by_id("dropped", conn.engine()).value().has_value());
  EXPECT_TRUE(fetch_value_by_id("kept", conn.engine()).value().has_value());
}

}  // namespace
