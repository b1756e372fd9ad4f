// Runs query objects and raw statements on an SQLite connection or on an open transaction of one:
// logs the statement text ("exec: ", never the values), prepares it afresh, binds the values in order,
// steps it and finalizes it before returning. The engine keeps nothing between calls.
#pragma once

#include <string_view>

#include "quarn/query.hpp"
#include "quarn_sqlite/value.hpp"

struct sqlite3;

namespace quarn_sqlite::engine {

using quarn::query::RawQuery;
using quarn::query::Rows;
using quarn::query::Select;
using quarn::query::WriteQuery;

// A connection, or a transaction on it; the engine behaves the same on both. Used by one thread.
struct Handle {
  sqlite3* db = nullptr;
};

// A write statement; a result row is a failure. The number of changed rows is not reported.
Status execute(Handle engine, const WriteQuery& query);
// A statement without parameters, stepped once.
Status execute_raw(Handle engine, std::string_view sql);
Result<Rows> select(Handle engine, const Select& select);
Result<Rows> query_raw(Handle engine, const RawQuery& query);

// The connection's current error as an error value.
Error last_error(sqlite3* db);

}  // namespace quarn_sqlite::engine
