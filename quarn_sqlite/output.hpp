// Reads result rows of a stepped SQLite statement into SQL values, each column in its ColumnKind.
#pragma once

#include <optional>
#include <vector>

#include "quarn/query.hpp"
#include "quarn_sqlite/value.hpp"

struct sqlite3_stmt;

namespace quarn_sqlite::output {

// A value the kind does not accept, or a position beyond the row, is an error.
Result<SqliteRawValue> read_column(sqlite3_stmt* row, int position, ColumnKind kind);
Result<quarn::query::Row> read_row(const quarn::query::Select& select, sqlite3_stmt* row);
Result<quarn::query::Row> read_raw_row(const std::optional<std::vector<ColumnKind>>& kinds, sqlite3_stmt* row);

}  // namespace quarn_sqlite::output
