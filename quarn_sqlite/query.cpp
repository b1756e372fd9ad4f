// SQL text of the query objects.
#include "quarn_sqlite/query.hpp"

#include <initializer_list>
#include <type_traits>

#include "platform/fatal.hpp"

namespace quarn_sqlite::query {

namespace {

using quarn::query::Delete;
using quarn::query::Insert;
using quarn::query::Projection;
using quarn::query::Update;

// Builds SQL text from query objects as a list of clauses joined by blanks, collecting the values
// to bind on the way. Column and table names come from the Record and stand in the text as they
// are; values appear only as "?". Since placeholders are matched by position alone, each helper
// must append its values in the order in which its "?" appear, and clauses must be rendered in
// text order. Conditions nest, so render_conditions and render_node call each other down the tree.
// A query that cannot be rendered, with a null record or a column index out of range, ends in
// platform::fatal rather than an error value.
std::string_view column_name(const Record& record, size_t column) {
  if (column >= record.columns.size()) platform::fatal("index out of range");
  return record.columns[column].name;
}

std::string_view op_text(CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return "=";
    case CompareOp::Ne: return "<>";
    case CompareOp::Lt: return "<";
    case CompareOp::Le: return "<=";
    case CompareOp::Gt: return ">";
    case CompareOp::Ge: return ">=";
    case CompareOp::Like: return "like";
  }
  // Reached only by a value outside the enum, since each operator returns above.
  platform::fatal("unexpected value type");
}

std::string_view aggregate_text(quarn::query::AggregateFn fn) {
  switch (fn) {
    case quarn::query::AggregateFn::Max: return "MAX";
    case quarn::query::AggregateFn::Min: return "MIN";
    case quarn::query::AggregateFn::Avg: return "AVG";
    case quarn::query::AggregateFn::Sum: return "SUM";
  }
  platform::fatal("unexpected value type");
}

// Appends texts in order; also keeps gcc 12 from a false -Wrestrict on chains of string "+".
std::string cat(std::initializer_list<std::string_view> texts) {
  std::string out;
  for (std::string_view p : texts) out.append(p);
  return out;
}

std::string placeholders(size_t count) {
  std::string out;
  // A count of 3 gives "?,?,?", and 0 gives an empty text.
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += '?';
  }
  return out;
}

std::string join(const std::vector<std::string>& clauses, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i != 0) out += separator;
    out += clauses[i];
  }
  return out;
}

std::string render_node(const Record& record, const Condition& condition, std::vector<SqliteRawValue>& params) {
  return std::visit(
      [&](const auto& node) -> std::string {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, Condition::IsTrue>) {
          const std::string col(column_name(record, node.column));
          // For a NULL column the bare name would evaluate to NULL; the added test makes it false,
          // so that an enclosing NOT turns it into true.
          return node.nullable ? cat({"(", col, " AND ", col, " IS NOT NULL)"}) : col;
        } else if constexpr (std::is_same_v<N, Condition::IsNull>) {
          return cat({column_name(record, node.column), " IS NULL"});
        } else if constexpr (std::is_same_v<N, Condition::IsNotNull>) {
          return cat({column_name(record, node.column), " IS NOT NULL"});
        } else if constexpr (std::is_same_v<N, Condition::Compare>) {
          std::string text = render_compare(node.op, node.nullable, column_name(record, node.column));
          // One value for the single "?" that render_compare writes, whichever form it chose.
          params.push_back(node.value);
          return text;
        } else if constexpr (std::is_same_v<N, Condition::In>) {
          std::string text = render_in(node.nullable, column_name(record, node.column), node.values.size());
          // As many values as the count passed to render_in, in list order.
          params.insert(params.end(), node.values.begin(), node.values.end());
          return text;
        } else if constexpr (std::is_same_v<N, Condition::Not>) {
          // Several conditions under one Not are negated together: NOT(a AND b), which also holds
          // when just one of them fails.
          return cat({"NOT(", render_conditions(record, "AND", node.conditions, params), ")"});
        } else if constexpr (std::is_same_v<N, Condition::And>) {
          return cat({"(", render_conditions(record, "AND", node.conditions, params), ")"});
        } else {
          // The parentheses keep a nested OR whole inside an outer AND. The conditions x = 1 and
          // Or{y = 2, z = 3} give "(x = ?) AND ((y = ?) OR (z = ?))" with the values 1, 2, 3.
          return cat({"(", render_conditions(record, "OR", node.conditions, params), ")"});
        }
      },
      condition.node);
}

const Record& record_of(const Record* record) {
  if (record == nullptr) platform::fatal("query without a record");
  return *record;
}

// WHERE, and for updates and deletes the ORDER BY and LIMIT that only count together with a limit.
void add_filter(std::vector<std::string>& clauses, const Record& record, const std::vector<Condition>& conditions,
                std::vector<SqliteRawValue>& params) {
  // No conditions means no WHERE at all, so the statement applies to the whole table.
  if (!conditions.empty()) {
    clauses.emplace_back("WHERE");
    clauses.push_back(render_conditions(record, "AND", conditions, params));
  }
}

void add_limited_order(std::vector<std::string>& clauses, const Record& record, const std::vector<OrderBy>& order,
                       const std::optional<Limit>& limit, std::vector<SqliteRawValue>& params) {
  // Without a limit the order is dropped, as it could not change which rows are affected. SQLite
  // accepts these clauses on UPDATE and DELETE only when built with
  // SQLITE_ENABLE_UPDATE_DELETE_LIMIT.
  if (!limit) return;
  if (!order.empty()) clauses.push_back(render_order_by(record, order));
  clauses.push_back(render_limit(*limit, params));
}

}  // namespace

std::string render_conditions(const Record& record, std::string_view joiner, const std::vector<Condition>& conditions,
                              std::vector<SqliteRawValue>& params) {
  std::vector<std::string> texts;
  texts.reserve(conditions.size());
  // This one pass fixes both the order of the texts and that of the values; neither can be
  // reordered alone.
  for (const Condition& c : conditions) texts.push_back(render_node(record, c, params));
  return join(texts, cat({" ", joiner, " "}));
}

// Makes a nullable column compare as true or false where plain SQL yields NULL. For column c, Eq
// gives "((c = ?) AND c IS NOT NULL)" and Ne gives "((c <> ?) OR c IS NULL)". This matters under
// NOT: NOT(NULL) is NULL and drops the row, while NOT(false) keeps it.
std::string render_compare(CompareOp op, bool nullable, std::string_view column) {
  std::string comparison = cat({"(", column, " ", op_text(op), " ?)"});
  if (!nullable) return comparison;
  // A NULL column satisfies "not equal" and nothing else.
  if (op == CompareOp::Ne) return cat({"(", comparison, " OR ", column, " IS NULL)"});
  return cat({"(", comparison, " AND ", column, " IS NOT NULL)"});
}

// Two values on a nullable column c give "((c IN (?,?)) AND c IS NOT NULL)". A count of 0 gives
// "IN ()", which SQLite accepts and which matches no row.
std::string render_in(bool nullable, std::string_view column, size_t count) {
  std::string test = cat({"(", column, " IN (", placeholders(count), "))"});
  if (!nullable) return test;
  return cat({"(", test, " AND ", column, " IS NOT NULL)"});
}

std::string render_values(size_t rows, size_t values_per_row) {
  // The same group repeated: 2 rows of 3 values give "(?,?,?),(?,?,?)".
  std::vector<std::string> groups(rows, cat({"(", placeholders(values_per_row), ")"}));
  return join(groups, ",");
}

// Gives for example "ORDER BY a ASC,b DESC". Callers skip it for an empty order, which would leave
// the keyword without a column.
std::string render_order_by(const Record& record, const std::vector<OrderBy>& order) {
  std::vector<std::string> items;
  for (const OrderBy& o : order) {
    items.push_back(cat({column_name(record, o.column), o.descending ? " DESC" : " ASC"}));
  }
  return cat({"ORDER BY ", join(items, ",")});
}

std::string render_columns(const Record& record, const std::vector<size_t>& columns) {
  std::vector<std::string> names;
  for (size_t c : columns) names.emplace_back(column_name(record, c));
  return join(names, ",");
}

std::string render_limit(const Limit& limit, std::vector<SqliteRawValue>& params) {
  // Limit before offset, matching "LIMIT ? OFFSET ?"; swapped, the statement would still run but
  // return the wrong page.
  params.push_back(limit.limit);
  if (!limit.offset) return "LIMIT ?";
  params.push_back(*limit.offset);
  return "LIMIT ? OFFSET ?";
}

// Clauses follow SQL's fixed order. A distinct read of a and b with one condition, an order and a
// limit becomes "SELECT DISTINCT a,b FROM t WHERE (a = ?) ORDER BY a ASC LIMIT ?", its params
// being the compared value and then the limit.
RenderedQuery render_select(const Select& select) {
  const Record& record = record_of(select.record);
  RenderedQuery out;
  std::vector<std::string> clauses{"SELECT"};
  const Projection& p = select.projection;
  if (const auto* rows = std::get_if<Projection::Rows>(&p.kind)) {
    // output::read_row reads the result by position in this same column order, so the two must
    // change together.
    clauses.push_back(cat({rows->distinct ? "DISTINCT " : "", render_columns(record, rows->columns)}));
  } else if (std::holds_alternative<Projection::One>(p.kind)) {
    clauses.emplace_back("1");
  } else if (const auto* agg = std::get_if<Projection::Aggregate>(&p.kind)) {
    clauses.push_back(cat({aggregate_text(agg->function), "(", column_name(record, agg->column), ")"}));
  } else if (std::holds_alternative<Projection::Count>(p.kind)) {
    clauses.emplace_back("COUNT(*)");
  } else {
    const auto& sum = std::get<Projection::SumDistinct>(p.kind);
    clauses.push_back(cat({"SUM(DISTINCT ", column_name(record, sum.column), ")"}));
  }
  clauses.emplace_back("FROM");
  clauses.emplace_back(record.table);
  add_filter(clauses, record, select.conditions, out.params);
  if (const auto* rows = std::get_if<Projection::Rows>(&p.kind)) {
    if (!rows->order.empty()) clauses.push_back(render_order_by(record, rows->order));
    if (rows->limit) clauses.push_back(render_limit(*rows->limit, out.params));
  } else if (std::holds_alternative<Projection::One>(p.kind)) {
    // One row is enough to show a match. The number is written into the text and adds no
    // parameter.
    clauses.emplace_back("LIMIT 1");
  }
  out.text = join(clauses, " ");
  return out;
}

// The values follow the text from left to right. An update of a and b with one condition and a
// limit gives "UPDATE t SET a=?,b=? WHERE (c = ?) LIMIT ?" and four params: the two new values,
// the compared value, the limit.
RenderedQuery render_write(const WriteQuery& query) {
  const Record& record = record_of(query.record);
  RenderedQuery out;
  std::vector<std::string> clauses;
  if (const auto* insert = std::get_if<Insert>(&query.kind)) {
    // The first row is read below to learn the width, so at least one row is required.
    if (insert->rows.empty()) platform::fatal("index out of range");
    clauses.push_back(cat({"INSERT INTO ", record.table, " (", render_columns(record, insert->columns), ") VALUES"}));
    // The first row's width is used for all groups; each row must hold one value per listed
    // column, in the same order.
    clauses.push_back(render_values(insert->rows.size(), insert->rows.front().size()));
    for (const auto& row : insert->rows) out.params.insert(out.params.end(), row.begin(), row.end());
  } else if (const auto* update = std::get_if<Update>(&query.kind)) {
    clauses.push_back(cat({"UPDATE ", record.table, " SET"}));
    std::vector<std::string> assignments;
    for (size_t c : update->columns) assignments.push_back(cat({column_name(record, c), "=?"}));
    clauses.push_back(join(assignments, ","));
    // The SET values go in before the filter adds its own. They must match the columns one to one,
    // since the text is built from the columns alone.
    out.params.insert(out.params.end(), update->values.begin(), update->values.end());
    add_filter(clauses, record, update->conditions, out.params);
    add_limited_order(clauses, record, update->order, update->limit, out.params);
  } else {
    const auto& del = std::get<Delete>(query.kind);
    clauses.push_back(cat({"DELETE FROM ", record.table}));
    // An empty condition list without a limit deletes every row of the table.
    add_filter(clauses, record, del.conditions, out.params);
    add_limited_order(clauses, record, del.order, del.limit, out.params);
  }
  out.text = join(clauses, " ");
  return out;
}

}  // namespace quarn_sqlite::query
