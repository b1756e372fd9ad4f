// The settings table's description and the query objects of its four statements.
#include "quarn/query.hpp"

namespace quarn::query {

const Record& kv_pairs() {
  static const Record record{"kv_pairs", {{"id", ColumnKind::Text}, {"value", ColumnKind::Text}}};
  return record;
}

void filter_id_eq(std::vector<Condition>& conditions, std::string key) {
  conditions.push_back(Condition{Condition::Compare{kv_id, CompareOp::Eq, value_from_text(std::move(key)), false}});
}

Select fetch_value_by_id_query(std::string key) {
  // Limit 2: one row is the value; a second row would make it ambiguous, so it reads as absent.
  Select q{&kv_pairs(),
           Projection{Projection::Rows{{kv_value}, false, {}, Limit{SqliteRawValue::integer(2), std::nullopt}}},
           {}};
  filter_id_eq(q.conditions, std::move(key));
  return q;
}

Select exists_by_id_query(std::string key) {
  Select q{&kv_pairs(), Projection{Projection::One{}}, {}};
  filter_id_eq(q.conditions, std::move(key));
  return q;
}

WriteQuery update_value_by_id_query(std::string key, std::string value) {
  Update update{{kv_value}, {value_from_text(std::move(value))}, {}, {}, std::nullopt};
  filter_id_eq(update.conditions, std::move(key));
  return WriteQuery{&kv_pairs(), std::move(update)};
}

WriteQuery insert_pair(std::string key, std::string value) {
  Insert insert{{kv_id, kv_value}, {{value_from_text(std::move(key)), value_from_text(std::move(value))}}};
  return WriteQuery{&kv_pairs(), std::move(insert)};
}

}  // namespace quarn::query
