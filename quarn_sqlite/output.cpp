// Column reads by storage class.
#include "quarn_sqlite/output.hpp"

#include <sqlite3.h>

#include <string>
#include <type_traits>

namespace quarn_sqlite::output {

namespace {

using quarn::query::Projection;

// Turns the current row of a stepped statement into owned SQL values. The row readers choose a
// kind for each result position, from the record, the projection or the caller's list, and
// read_column checks the stored class against that kind before copying the value. The first column
// that does not fit ends the row with an error.
bool nullable(ColumnKind kind) {
  return kind == ColumnKind::NullableInteger || kind == ColumnKind::NullableReal || kind == ColumnKind::NullableText ||
         kind == ColumnKind::NullableBlob;
}

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

Result<SqliteRawValue> read_column(sqlite3_stmt* row, int position, ColumnKind kind) {
  // SQLite leaves column reads outside the row undefined, so the position is checked before the
  // first one.
  if (position < 0 || position >= sqlite3_column_count(row)) {
    return Error{SQLITE_RANGE, "column " + std::to_string(position) + " is beyond the row"};
  }
  // Read before any value is fetched: a fetch may convert the column, after which its reported
  // type is undefined.
  const int type = sqlite3_column_type(row, position);
  // NULL under a kind that is not nullable passes on to the switch, matches no case there and ends
  // as a mismatch.
  if (type == SQLITE_NULL && nullable(kind)) return SqliteRawValue::null();
  switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::NullableInteger:
      if (type == SQLITE_INTEGER) return SqliteRawValue::integer(sqlite3_column_int64(row, position));
      break;
    // The conversion turns 3 into 3.0; integers beyond 2^53 in size can lose their last digits.
    case ColumnKind::Real:
    case ColumnKind::NullableReal:
      // An INTEGER read as a float converts.
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) return SqliteRawValue::real(sqlite3_column_double(row, position));
      break;
    case ColumnKind::Text:
    case ColumnKind::NullableText:
      if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, position));
        // Asked for after the text, so it is the byte length of the UTF-8 form. Using it keeps
        // zero bytes inside the text.
        const int size = sqlite3_column_bytes(row, position);
        return SqliteRawValue::text(std::string(text, static_cast<size_t>(size)));
      }
      break;
    case ColumnKind::Blob:
    case ColumnKind::NullableBlob:
      if (type == SQLITE_BLOB) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(row, position));
        // A blob of length 0 comes back as a null pointer, hence the separate empty vector below.
        const int size = sqlite3_column_bytes(row, position);
        return SqliteRawValue::blob(size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size));
      }
      break;
  }
  return Error{SQLITE_MISMATCH, std::string("column ") + std::to_string(position) + " holds " + storage_name(type) +
                                    ", which its kind does not accept"};
}

Result<quarn::query::Row> read_row(const quarn::query::Select& select, sqlite3_stmt* row) {
  quarn::query::Row out;
  const Projection& p = select.projection;
  // For projections with a single result column. It moves the captured row out, so its result has
  // to be returned at once.
  auto one = [&](ColumnKind kind) -> Result<quarn::query::Row> {
    Result<SqliteRawValue> v = read_column(row, 0, kind);
    if (!v) return v.error();
    out.push_back(std::move(v).value());
    return std::move(out);
  };
  if (const auto* rows = std::get_if<Projection::Rows>(&p.kind)) {
    for (size_t i = 0; i < rows->columns.size(); ++i) {
      // Two numberings meet here: i is the position in the result, column the index in the record.
      // With columns {2, 0}, result position 0 is read in the kind of record column 2. This relies
      // on render_select listing the columns in the same order.
      const size_t column = rows->columns[i];
      if (column >= select.record->columns.size()) return Error{SQLITE_RANGE, "column index out of range"};
      Result<SqliteRawValue> v = read_column(row, static_cast<int>(i), select.record->columns[column].kind);
      if (!v) return v.error();
      out.push_back(std::move(v).value());
    }
    return out;
  }
  // The selected constant is not read: an empty row in the result already says that a match
  // exists.
  if (std::holds_alternative<Projection::One>(p.kind)) return out;
  // The query supplies the kind. MAX over no rows is NULL, for example, which only a nullable kind
  // accepts.
  if (const auto* agg = std::get_if<Projection::Aggregate>(&p.kind)) return one(agg->kind);
  return one(ColumnKind::Integer);
}

Result<quarn::query::Row> read_raw_row(const std::optional<std::vector<ColumnKind>>& kinds, sqlite3_stmt* row) {
  quarn::query::Row out;
  // Without kinds each result row becomes an empty Row, so the caller can still count them.
  if (!kinds) return out;
  // The kinds set how many columns are read: further result columns are ignored, while a kind
  // beyond the last column is an error.
  for (size_t i = 0; i < kinds->size(); ++i) {
    Result<SqliteRawValue> v = read_column(row, static_cast<int>(i), (*kinds)[i]);
    if (!v) return v.error();
    out.push_back(std::move(v).value());
  }
  return out;
}

}  // namespace quarn_sqlite::output
