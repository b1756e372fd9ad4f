// Connection and transaction lifetimes over the SQLite C interface.
#include "quarn_sqlite/connection.hpp"

#include <sqlite3.h>

namespace quarn_sqlite {

// Owns the SQLite handle from open to close and brackets work in BEGIN and COMMIT. A Connection
// closes its handle when destroyed; a move nulls the source, so the handle is closed once. A
// Transaction only points to its Connection, which must stay in place until the Transaction is
// gone.
Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a handle. Its message must be copied before the close frees
    // it; without a handle the text comes from the code alone.
    Error error{rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close(db);
    return error;
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { sqlite3_close(db_); }

Status Connection::enable_extended_result_codes() {
  if (sqlite3_extended_result_codes(db_, 1) != SQLITE_OK) return engine::last_error(db_);
  return {};
}

Status Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return engine::last_error(db_);
  return {};
}

Status Connection::run_unlogged(std::string_view sql) {
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return engine::last_error(db_);
  return {};
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

Result<Transaction> Transaction::begin(Connection& connection, std::string_view statement) {
  Status begun = connection.run_unlogged(statement);
  if (!begun) return begun.error();
  return Transaction(connection);
}

Result<Transaction> Transaction::begin_deferred(Connection& connection) { return begin(connection, "BEGIN DEFERRED"); }

Result<Transaction> Transaction::begin_immediate(Connection& connection) { return begin(connection, "BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Autocommit is off while a transaction is open. After a successful COMMIT it is on and nothing
  // happens here; after one refused as busy it is still off, so the work is rolled back.
  if (connection_ != nullptr && !connection_->autocommit()) {
    (void)connection_->run_unlogged("ROLLBACK");
  }
}

Status Transaction::commit() { return connection_->run_unlogged("COMMIT"); }

}  // namespace quarn_sqlite
