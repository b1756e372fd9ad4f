// Prepare, bind, step and finalize, one statement per call.
#include "quarn_sqlite/engine.hpp"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/log/log.hpp"
#include "quarn_sqlite/output.hpp"
#include "quarn_sqlite/query.hpp"

namespace quarn_sqlite::engine {

namespace {

// Takes a query object or raw text through one cycle: render, log, prepare, bind, step, finalize.
// Writes go through run_once, which steps a single time and expects no row; reads go through
// run_rows, which loops and hands each row to a reader callback. Both prepare into a local
// Statement whose destructor finalizes it, so errors are copied out of the connection before the
// function returns. The parameter list must outlive that Statement, because text and blobs are
// bound by pointer.
const std::shared_ptr<spdlog::logger>& logger() {
  static const std::shared_ptr<spdlog::logger> log = platform::log::get("quarn_sqlite::engine");
  return log;
}

// Finalizes on every path.
struct Statement {
  // Stays null until prepare fills it; finalizing a null statement does nothing.
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

Status bind(Handle engine, sqlite3_stmt* stmt, const std::vector<SqliteRawValue>& params) {
  const int placeholders = sqlite3_bind_parameter_count(stmt);
  // SQLite reads an unbound parameter as NULL, so without this check a short list would run and
  // give wrong results instead of failing.
  if (static_cast<size_t>(placeholders) != params.size()) {
    return Error{SQLITE_RANGE, "statement has " + std::to_string(placeholders) + " placeholders but " +
                                   std::to_string(params.size()) + " parameter values"};
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1: params[0] goes to index 1.
    const int index = static_cast<int>(i) + 1;
    const auto& kind = params[i].kind;
    int rc = SQLITE_OK;
    if (std::holds_alternative<SqliteRawValue::Null>(kind)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* v = std::get_if<SqliteRawValue::Integer>(&kind)) {
      rc = sqlite3_bind_int64(stmt, index, v->value);
    } else if (const auto* r = std::get_if<SqliteRawValue::Real>(&kind)) {
      rc = sqlite3_bind_double(stmt, index, r->value);
    } else if (const auto* t = std::get_if<SqliteRawValue::Text>(&kind)) {
      // The parameter list outlives the statement, so SQLite need not copy.
      rc = sqlite3_bind_text64(stmt, index, t->text->data(), t->text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      const auto& b = std::get<SqliteRawValue::Blob>(kind);
      // A null pointer would bind NULL; an empty blob is still a blob.
      rc = b.bytes->empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                            : sqlite3_bind_blob64(stmt, index, b.bytes->data(), b.bytes->size(), SQLITE_STATIC);
    }
    if (rc != SQLITE_OK) return last_error(engine.db);
  }
  return {};
}

// Logs, prepares and binds. A text without a statement (blank or only a comment) leaves stmt null.
Status prepare(Handle engine, std::string_view text, const std::vector<SqliteRawValue>& params, Statement& out) {
  logger()->info("exec: {}", text);
  // The length is passed because a string_view need not be terminated. Only the first statement in
  // the text is compiled; the null tail argument drops whatever follows it.
  if (sqlite3_prepare_v2(engine.db, text.data(), static_cast<int>(text.size()), &out.stmt, nullptr) != SQLITE_OK) {
    return last_error(engine.db);
  }
  if (out.stmt == nullptr) {
    // Nothing can be bound here, so values are an error; without values the caller reports success
    // or zero rows.
    if (!params.empty()) return Error{SQLITE_RANGE, "statement has 0 placeholders but parameter values were given"};
    return {};
  }
  return bind(engine, out.stmt, params);
}

Status run_once(Handle engine, std::string_view text, const std::vector<SqliteRawValue>& params) {
  Statement st;
  if (Status s = prepare(engine, text, params, st); !s) return s;
  if (st.stmt == nullptr) return {};
  const int rc = sqlite3_step(st.stmt);
  if (rc == SQLITE_ROW) {
    sqlite3_reset(st.stmt);
    return Error{SQLITE_MISUSE, "a write statement returned a row"};
  }
  if (rc != SQLITE_DONE) {
    // Taken before the reset, since later calls on the connection may replace its error state.
    Error error = last_error(engine.db);
    sqlite3_reset(st.stmt);
    return error;
  }
  sqlite3_reset(st.stmt);
  return {};
}

Result<Rows> run_rows(Handle engine, std::string_view text, const std::vector<SqliteRawValue>& params,
                      const std::function<Result<quarn::query::Row>(sqlite3_stmt*)>& read) {
  Statement st;
  if (Status s = prepare(engine, text, params, st); !s) return s.error();
  Rows rows;
  if (st.stmt == nullptr) return rows;
  for (;;) {
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_DONE) return rows;
    // A failure midway, in stepping or in reading, discards the rows gathered so far: the caller
    // gets the full result or an error.
    if (rc != SQLITE_ROW) return last_error(engine.db);
    Result<quarn::query::Row> row = read(st.stmt);
    if (!row) return row.error();
    rows.push_back(std::move(row).value());
  }
}

}  // namespace

Error last_error(sqlite3* db) {
  Error error{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
  // "disk I/O error" alone does not say that the disk is full or the folder read-only; the system's
  // own error does. It is only current after a failure that reached the operating system.
  const int primary = error.code & 0xff;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // is 10, SQLITE_IOERR. The comparisons below therefore cover the extended variants too.
  const int system = sqlite3_system_errno(db);
  if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                      primary == SQLITE_READONLY)) {
    error.message += " (" + std::string(std::strerror(system)) + ")";
  }
  return error;
}

Status execute(Handle engine, const WriteQuery& query) {
  // Must live until run_once returns, as the bound pointers lead into its params.
  const query::RenderedQuery rendered = query::render_write(query);
  return run_once(engine, rendered.text, rendered.params);
}

// With an empty list, a "?" in the text fails the count check in bind.
Status execute_raw(Handle engine, std::string_view sql) { return run_once(engine, sql, {}); }

Result<Rows> select(Handle engine, const Select& select) {
  const query::RenderedQuery rendered = query::render_select(select);
  return run_rows(engine, rendered.text, rendered.params,
                  [&](sqlite3_stmt* row) { return output::read_row(select, row); });
}

Result<Rows> query_raw(Handle engine, const RawQuery& query) {
  // The reader gets the statement positioned on a row and must copy what it needs, because the
  // next step invalidates SQLite's column pointers.
  return run_rows(engine, query.text, query.params,
                  [&](sqlite3_stmt* row) { return output::read_raw_row(query.result_kinds, row); });
}

}  // namespace quarn_sqlite::engine
