// Renders query objects into one SQL text with "?" placeholders and the values to bind to them, in
// placeholder order. The text depends only on the query's shape, never on its values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarn/query.hpp"
#include "quarn_sqlite/value.hpp"

namespace quarn_sqlite::query {

using quarn::query::CompareOp;
using quarn::query::Condition;
using quarn::query::Limit;
using quarn::query::OrderBy;
using quarn::query::Record;
using quarn::query::Select;
using quarn::query::WriteQuery;

struct RenderedQuery {
  std::string text;
  std::vector<SqliteRawValue> params;
};

RenderedQuery render_select(const Select& select);
RenderedQuery render_write(const WriteQuery& query);

// The condition texts joined by the joiner word ("AND" or "OR") with a blank on each side; appends
// their values to params, depth first.
std::string render_conditions(const Record& record, std::string_view joiner, const std::vector<Condition>& conditions,
                              std::vector<SqliteRawValue>& params);
std::string render_compare(CompareOp op, bool nullable, std::string_view column);
std::string render_in(bool nullable, std::string_view column, size_t count);
std::string render_values(size_t rows, size_t values_per_row);
std::string render_order_by(const Record& record, const std::vector<OrderBy>& order);
std::string render_columns(const Record& record, const std::vector<size_t>& columns);
std::string render_limit(const Limit& limit, std::vector<SqliteRawValue>& params);

}  // namespace quarn_sqlite::query
