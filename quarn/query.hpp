// Query objects over a described record (its table and columns), and the queries of the settings
// table kv_pairs. The objects know no engine: the engine renders and runs them. The operations that run
// a query are templates over the engine handle and reach the engine's `select`, `execute` and
// `query_raw` by argument-dependent lookup, so this library stays below every engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/result.hpp"
#include "quarn/value.hpp"

namespace quarn::query {

struct Column {
  std::string_view name;
  ColumnKind kind;
};

// A table and its columns; queries name columns by their index here.
struct Record {
  std::string_view table;
  std::vector<Column> columns;
};

// Code is the enum's value.
enum class CompareOp : uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5, Like = 6 };

struct Condition {
  struct IsTrue {
    size_t column = 0;
    bool nullable = false;
  };
  struct IsNull {
    size_t column = 0;
  };
  struct IsNotNull {
    size_t column = 0;
  };
  struct Compare {
    size_t column = 0;
    CompareOp op = CompareOp::Eq;
    SqliteRawValue value;
    bool nullable = false;
  };
  struct In {
    size_t column = 0;
    std::vector<SqliteRawValue> values;
    bool nullable = false;
  };
  // The AND of the children does not hold.
  struct Not {
    std::vector<Condition> conditions;
  };
  struct And {
    std::vector<Condition> conditions;
  };
  struct Or {
    std::vector<Condition> conditions;
  };

  std::variant<IsTrue, IsNull, IsNotNull, Compare, In, Not, And, Or> node;
};

struct OrderBy {
  size_t column = 0;
  bool descending = false;
};

// Both values are bound as parameters, never written into the text.
struct Limit {
  SqliteRawValue limit;
  std::optional<SqliteRawValue> offset;
};

enum class AggregateFn : uint8_t { Max = 0, Min = 1, Avg = 2, Sum = 3 };

struct Projection {
  struct Rows {
    std::vector<size_t> columns;
    bool distinct = false;
    std::vector<OrderBy> order;
    std::optional<Limit> limit;
  };
  // The constant 1 for at most one matching row.
  struct One {};
  struct Aggregate {
    AggregateFn function = AggregateFn::Max;
    size_t column = 0;
    // How the one result value is read; the text does not depend on it.
    ColumnKind kind = ColumnKind::NullableText;
  };
  struct Count {};
  struct SumDistinct {
    size_t column = 0;
  };

  std::variant<Rows, One, Aggregate, Count, SumDistinct> kind;
};

struct Select {
  const Record* record = nullptr;
  Projection projection;
  // All must hold.
  std::vector<Condition> conditions;
};

struct Insert {
  std::vector<size_t> columns;
  std::vector<std::vector<SqliteRawValue>> rows;
};
struct Update {
  std::vector<size_t> columns;
  std::vector<SqliteRawValue> values;
  std::vector<Condition> conditions;
  std::vector<OrderBy> order;
  std::optional<Limit> limit;
};
struct Delete {
  std::vector<Condition> conditions;
  std::vector<OrderBy> order;
  std::optional<Limit> limit;
};

struct WriteQuery {
  const Record* record = nullptr;
  std::variant<Insert, Update, Delete> kind;
};

// A statement written by hand: "?" placeholders bound in list order. Without result kinds every row
// reads as empty and only the number of rows counts.
struct RawQuery {
  std::string text;
  std::vector<SqliteRawValue> params;
  std::optional<std::vector<ColumnKind>> result_kinds;
};

using Row = std::vector<SqliteRawValue>;
using Rows = std::vector<Row>;

// --- the settings table ------------------------------------------------------------------------

// kv_pairs: column 0 "id", column 1 "value", both read as non-null text.
const Record& kv_pairs();
inline constexpr size_t kv_id = 0;
inline constexpr size_t kv_value = 1;

// Appends the key condition: id = key, bound as text.
void filter_id_eq(std::vector<Condition>& conditions, std::string key);

Select fetch_value_by_id_query(std::string key);
Select exists_by_id_query(std::string key);
WriteQuery update_value_by_id_query(std::string key, std::string value);
WriteQuery insert_pair(std::string key, std::string value);

// The value text of the key; absent when the key has no row (and also when it has more than one).
template <class Engine>
Result<std::optional<std::string>> fetch_value_by_id(std::string key, Engine&& engine) {
  Result<Rows> rows = select(engine, fetch_value_by_id_query(std::move(key)));
  if (!rows) return rows.error();
  if (rows.value().size() != 1 || rows.value()[0].size() != 1) return std::optional<std::string>();
  Result<std::string> text = text_from_value(std::move(rows.value()[0][0]));
  if (!text) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

template <class Engine>
Result<bool> exists_by_id(std::string key, Engine&& engine) {
  Result<Rows> rows = select(engine, exists_by_id_query(std::move(key)));
  if (!rows) return rows.error();
  return !rows.value().empty();
}

template <class Engine>
Status update_value_by_id(std::string key, std::string value, Engine&& engine) {
  return execute(engine, update_value_by_id_query(std::move(key), std::move(value)));
}

template <class Engine>
Result<bool> exists_raw(std::string text, std::vector<SqliteRawValue> params, Engine&& engine) {
  Result<Rows> rows = query_raw(engine, RawQuery{std::move(text), std::move(params), std::nullopt});
  if (!rows) return rows.error();
  return !rows.value().empty();
}

}  // namespace quarn::query
