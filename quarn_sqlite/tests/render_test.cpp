// Exact SQL texts and parameter orders of the renderer, over the settings table's record.
#include <gtest/gtest.h>

#include "quarn_sqlite/query.hpp"

namespace {

using namespace quarn::query;
using quarn::SqliteRawValue;
using quarn_sqlite::query::render_select;
using quarn_sqlite::query::render_write;

SqliteRawValue txt(const char* s) { return SqliteRawValue::text(s); }
SqliteRawValue num(int64_t v) { return SqliteRawValue::integer(v); }
// With `nullable` set the renderer spells out the NULL case: Ne on value becomes ((value <> ?) OR
// value IS NULL), and Like becomes ((value like ?) AND value IS NOT NULL).
Condition cmp(size_t col, CompareOp op, SqliteRawValue v, bool nullable = false) {
  return Condition{Condition::Compare{col, op, std::move(v), nullable}};
}
// The query keeps a pointer to the table record, so kv_pairs() has to return a reference that
// outlives it.
Select sel(Projection p, std::vector<Condition> c = {}) { return Select{&kv_pairs(), std::move(p), std::move(c)}; }
Condition::Compare key_a() { return {kv_id, CompareOp::Eq, txt("a"), false}; }

// `params` lists the values in the order of the ? marks in `text`; `name` labels a failure.
struct Case {
  const char* name;
  Select query;
  const char* text;
  std::vector<SqliteRawValue> params;
};

TEST(Render, SelectTexts) {
  // The store read binds its limit 2 as the last parameter, while the existence query writes LIMIT
  // 1 into the text and binds the key alone. In an order list the flag means descending, so
  // {kv_id, false}, {kv_value, true} gives id ASC,value DESC. An empty In list still renders, as
  // IN (), which SQLite accepts and which matches nothing. Parameters follow the condition tree
  // from left to right: the And that holds an Or yields h, then i, j, k.
  const std::vector<Case> cases = {
      {"store read", fetch_value_by_id_query("k"), "SELECT value FROM kv_pairs WHERE (id = ?) LIMIT ?",
       {txt("k"), num(2)}},
      {"store existence", exists_by_id_query("k"), "SELECT 1 FROM kv_pairs WHERE (id = ?) LIMIT 1", {txt("k")}},
      {"no conditions", sel(Projection{Projection::Rows{{kv_value}, false, {}, {}}}), "SELECT value FROM kv_pairs", {}},
      {"distinct, order, limit and offset",
       sel(Projection{Projection::Rows{{kv_id, kv_value}, true, {{kv_id, false}}, Limit{num(5), num(7)}}},
           {Condition{key_a()}}),
       "SELECT DISTINCT id,value FROM kv_pairs WHERE (id = ?) ORDER BY id ASC LIMIT ? OFFSET ?",
       {txt("a"), num(5), num(7)}},
      {"order without limit kept",
       sel(Projection{Projection::Rows{{kv_id}, false, {{kv_id, false}, {kv_value, true}}, {}}}),
       "SELECT id FROM kv_pairs ORDER BY id ASC,value DESC", {}},
      {"aggregate", sel(Projection{Projection::Aggregate{AggregateFn::Max, kv_value, quarn::ColumnKind::Text}}),
       "SELECT MAX(value) FROM kv_pairs", {}},
      {"count", sel(Projection{Projection::Count{}}, {Condition{key_a()}}),
       "SELECT COUNT(*) FROM kv_pairs WHERE (id = ?)", {txt("a")}},
      {"sum distinct", sel(Projection{Projection::SumDistinct{kv_value}}), "SELECT SUM(DISTINCT value) FROM kv_pairs",
       {}},
      {"every node kind, values depth first",
       sel(Projection{Projection::One{}},
           {Condition{Condition::IsTrue{kv_id, false}}, Condition{Condition::IsTrue{kv_value, true}},
            Condition{Condition::IsNull{kv_value}}, Condition{Condition::IsNotNull{kv_id}},
            cmp(kv_value, CompareOp::Ne, txt("b"), true), cmp(kv_value, CompareOp::Like, txt("c"), true),
            Condition{Condition::In{kv_id, {txt("d"), txt("e"), txt("f")}, false}},
            Condition{Condition::In{kv_id, {}, true}},
            Condition{Condition::Not{{cmp(kv_id, CompareOp::Eq, txt("g")), Condition{Condition::IsNull{kv_value}}}}},
            Condition{Condition::And{{cmp(kv_id, CompareOp::Lt, txt("h")),
                                      Condition{Condition::Or{{cmp(kv_id, CompareOp::Ge, txt("i")),
                                                               cmp(kv_id, CompareOp::Le, txt("j")),
                                                               cmp(kv_id, CompareOp::Gt, txt("k"))}}}}}}}),
       "SELECT 1 FROM kv_pairs WHERE id AND (value AND value IS NOT NULL) AND value IS NULL AND id IS NOT NULL AND "
       "((value <> ?) OR value IS NULL) AND ((value like ?) AND value IS NOT NULL) AND (id IN (?,?,?)) AND "
       "((id IN ()) AND id IS NOT NULL) AND NOT((id = ?) AND value IS NULL) AND "
       "((id < ?) AND ((id >= ?) OR (id <= ?) OR (id > ?))) LIMIT 1",
       {txt("b"), txt("c"), txt("d"), txt("e"), txt("f"), txt("g"), txt("h"), txt("i"), txt("j"), txt("k")}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
  for (const Case& c : cases) {
    auto r = render_select(c.query);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.params, c.params) << c.name;
  }
}

TEST(Render, WriteTexts) {
  struct WriteCase {
    const char* name;
    WriteQuery query;
    const char* text;
    std::vector<SqliteRawValue> params;
  };
  // SET values come before WHERE values: update_value_by_id_query("k", "v") binds v, then k.
  // Insert rows are flattened one after another, so two rows of two columns bind a, b, c, d. An
  // order without a limit is dropped here, unlike in a select; it could not change which rows are
  // written. With a limit it decides which rows fall under it, and limit and offset are bound
  // last. No conditions means no WHERE, so Delete{} covers the whole table.
  const std::vector<WriteCase> cases = {
      {"store insert", insert_pair("k", "v"), "INSERT INTO kv_pairs (id,value) VALUES (?,?)", {txt("k"), txt("v")}},
      {"two rows", WriteQuery{&kv_pairs(), Insert{{kv_id, kv_value}, {{txt("a"), txt("b")}, {txt("c"), txt("d")}}}},
       "INSERT INTO kv_pairs (id,value) VALUES (?,?),(?,?)", {txt("a"), txt("b"), txt("c"), txt("d")}},
      {"store update", update_value_by_id_query("k", "v"), "UPDATE kv_pairs SET value=? WHERE (id = ?)",
       {txt("v"), txt("k")}},
      {"update, order without limit dropped",
       WriteQuery{&kv_pairs(), Update{{kv_id, kv_value}, {txt("x"), txt("y")}, {}, {{kv_id, true}}, {}}},
       "UPDATE kv_pairs SET id=?,value=?", {txt("x"), txt("y")}},
      {"update with order and limit",
       WriteQuery{&kv_pairs(),
                  Update{{kv_value}, {txt("x")}, {Condition{key_a()}}, {{kv_id, true}}, Limit{num(3), std::nullopt}}},
       "UPDATE kv_pairs SET value=? WHERE (id = ?) ORDER BY id DESC LIMIT ?", {txt("x"), txt("a"), num(3)}},
      {"delete everything", WriteQuery{&kv_pairs(), Delete{}}, "DELETE FROM kv_pairs", {}},
      {"delete, order without limit dropped", WriteQuery{&kv_pairs(), Delete{{}, {{kv_id, false}}, {}}},
       "DELETE FROM kv_pairs", {}},
      {"delete with limit and offset",
       WriteQuery{&kv_pairs(), Delete{{Condition{key_a()}}, {{kv_value, false}}, Limit{num(1), num(2)}}},
       "DELETE FROM kv_pairs WHERE (id = ?) ORDER BY value ASC LIMIT ? OFFSET ?", {txt("a"), num(1), num(2)}},
  };
  for (const WriteCase& c : cases) {
    auto r = render_write(c.query);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.params, c.params) << c.name;
  }
}

TEST(Render, TextDependsOnShapeOnly) {
  // The key travels as a parameter, so even one holding a quote leaves the statement text
  // unchanged.
  EXPECT_EQ(render_select(fetch_value_by_id_query("a")).text, render_select(fetch_value_by_id_query("'; DROP")).text);
}

TEST(RenderDeathTest, BrokenInvariantsStop) {
  // EXPECT_DEATH runs the call in a child process and matches its error output. Index 2 is just
  // past the table's two columns, id and value.
  EXPECT_DEATH(render_select(sel(Projection{Projection::Rows{{2}, false, {}, {}}})), "index out of range");
  // A column list with no rows leaves no VALUES tuple to render and must stop as well.
  EXPECT_DEATH(render_write(WriteQuery{&kv_pairs(), Insert{{kv_id}, {}}}), "index out of range");
}

}  // namespace
