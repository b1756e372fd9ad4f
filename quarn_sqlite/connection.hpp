// An owned SQLite connection and a transaction on it. Statements run here directly (begin,
// commit, roll back, pragmas) are not logged; everything else goes through the engine.
#pragma once

#include <string>
#include <string_view>

#include "quarn_sqlite/engine.hpp"
#include "quarn_sqlite/value.hpp"

struct sqlite3;

namespace quarn_sqlite {

class Connection {
 public:
  // `flags` are sqlite3_open_v2 flags; the default file-system layer is used. The path is UTF-8.
  static Result<Connection> open(const std::string& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  engine::Handle engine() const { return engine::Handle{db_}; }
  Status enable_extended_result_codes();
  Status set_busy_timeout(int milliseconds);
  // Runs the text as it is, ignoring any rows it yields.
  Status run_unlogged(std::string_view sql);
  bool autocommit() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// From "BEGIN ..." until commit; leaving it any other way rolls back (its outcome ignored), so a
// failed write never leaves half of itself behind.
class Transaction {
 public:
  static Result<Transaction> begin_deferred(Connection& connection);
  // Takes the write lock at once. A deferred transaction that has read cannot wait for the lock when it
  // comes to write (SQLite refuses the upgrade without calling the busy handler); this one waits for it
  // up to the connection's busy time-out before anything is read.
  static Result<Transaction> begin_immediate(Connection& connection);

  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  engine::Handle engine() const { return connection_->engine(); }
  Status commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  static Result<Transaction> begin(Connection& connection, std::string_view statement);
  Connection* connection_;
};

}  // namespace quarn_sqlite
