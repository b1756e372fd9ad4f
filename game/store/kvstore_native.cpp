// Opening the store and the one-connection-per-operation reads and writes.
#include "game/store/kvstore_native.hpp"

#include <sqlite3.h>

#include <ctime>
#include <system_error>

#include "platform/dirs/dirs.hpp"
#include "krclient/messages.hpp"
#include "platform/log/log.hpp"
#include "quarn/query.hpp"

namespace kestrava::kvstore::kvstore_native {

namespace {

namespace fs = std::filesystem;
namespace q = quarn::query;

const std::shared_ptr<spdlog::logger>& logger() {
  static const std::shared_ptr<spdlog::logger> log = platform::log::get("kestrava::kvstore::kvstore_native");
  return log;
}

// SQLite's messages can carry text read from the file itself (a table name in "malformed database
// schema (...)"), so control characters are escaped before the message can reach a log line.
Error database_error(const quarn::Error& e) {
  return Error{ErrorKind::Database, krclient::messages::escape_text(e.message), e.code};
}

// SQLite takes UTF-8 on Windows; elsewhere the path's own bytes name the file.
std::string sqlite_path(const fs::path& path) {
#ifdef _WIN32
  return platform::dirs::display(path);
#else
  return path.native();
#endif
}

Status log_open_failure(Error error) {
  logger()->error("kvstore cannot be opened: {}", error.message);
  return error;
}

}  // namespace

Result<quarn_sqlite::Connection> open_connection(const fs::path& path) {
  auto opened = quarn_sqlite::Connection::open(
      sqlite_path(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!opened) return database_error(opened.error());
  quarn_sqlite::Connection connection = std::move(opened).value();
  if (auto s = connection.enable_extended_result_codes(); !s) return database_error(s.error());
  if (auto s = connection.set_busy_timeout(5000); !s) return database_error(s.error());
  if (auto s = connection.run_unlogged("PRAGMA journal_mode=WAL"); !s) return database_error(s.error());
  return connection;
}

namespace {

// The store's folder, created when it cannot be looked at; its database path.
Result<fs::path> prepare_store_path() {
  auto dirs = platform::dirs::project_dirs("com", "tarnwell.apps", "app.kestrava");
  if (!dirs) return Error{ErrorKind::NoDataDir, "failed to get store data dir"};
  const fs::path store_dir = dirs->data_local_dir / "kestrava.data";
  logger()->info("kvstore dir: {}", platform::dirs::display(store_dir));

  std::error_code ec;
  (void)fs::status(store_dir, ec);
  // Whatever kind of entry is there is left alone; only a failed query leads to creating the folder.
  if (ec) {
    if (auto error = platform::dirs::create_dir_all(store_dir)) return Error{ErrorKind::Filesystem, *error};
  }

  fs::path path = store_dir / "kvstore.sqlite";
  logger()->info("kvstore path: {}", platform::dirs::display(path));
  return path;
}

// Opens the database and makes sure its table is there.
Status open_database(const fs::path& path) {
  auto connection = open_connection(path);
  if (!connection) return connection.error();
  auto engine = connection.value().engine();
  auto exists = q::exists_raw(std::string(table_probe_sql), {}, engine);
  if (!exists) return database_error(exists.error());
  if (!exists.value()) {
    if (auto created = quarn_sqlite::engine::execute_raw(engine, create_table_sql); !created) {
      return database_error(created.error());
    }
  }
  return {};
}

// Moves the file and its journal files aside under one time-stamped name; nothing is deleted. The
// journal goes with it: left behind, an old write-ahead log could be replayed into the new file.
Result<fs::path> move_aside(const fs::path& path) {
  const fs::path aside = damaged_copy_path(path, std::chrono::system_clock::now());
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) return Error{ErrorKind::Filesystem, "cannot move the damaged kvstore aside: " + ec.message()};
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path journal = path;
    journal += suffix;
    if (!fs::exists(journal, ec)) continue;
    fs::path journal_aside = aside;
    journal_aside += suffix;
    fs::rename(journal, journal_aside, ec);
    if (ec) return Error{ErrorKind::Filesystem, "cannot move the damaged kvstore aside: " + ec.message()};
  }
  return aside;
}

}  // namespace

bool is_damaged_database(const Error& error) {
  const int primary = error.sqlite_code & 0xff;
  return error.kind == ErrorKind::Database && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT);
}

fs::path damaged_copy_path(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  fs::path candidate = path;
  candidate += std::string(".damaged-") + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(candidate, ec) || fs::exists(fs::path(candidate) += "-wal", ec); ++n) {
    candidate = path;
    candidate += std::string(".damaged-") + stamp + "-" + std::to_string(n);
  }
  return candidate;
}

Result<KvStore> KvStore::open() {
  auto path = prepare_store_path();
  if (!path) return log_open_failure(path.error()).error();
  if (auto opened = open_database(path.value()); !opened) return log_open_failure(opened.error()).error();
  return KvStore{path.value()};
}

Result<OpenedStore> KvStore::open_recovering() {
  auto path = prepare_store_path();
  if (!path) return log_open_failure(path.error()).error();
  auto opened = open_database(path.value());
  if (opened) return OpenedStore{KvStore{path.value()}, std::nullopt};
  if (!is_damaged_database(opened.error())) return log_open_failure(opened.error()).error();

  auto aside = move_aside(path.value());
  if (!aside) return log_open_failure(aside.error()).error();
  logger()->warn("kvstore file {} is damaged ({}); moved it to {} and started a new store with the default settings",
                 platform::dirs::display(path.value()), opened.error().message,
                 platform::dirs::display(aside.value()));
  if (auto reopened = open_database(path.value()); !reopened) return log_open_failure(reopened.error()).error();
  return OpenedStore{KvStore{path.value()}, aside.value()};
}

kvrecords::StoreContext KvStore::context() const { return {path.parent_path().parent_path()}; }

Result<std::optional<std::string>> KvStore::read_text(std::string_view key) const {
  auto connection = open_connection(path);
  if (!connection) {
    log_failure("read", key, connection.error());
    return connection.error();
  }
  auto value = q::fetch_value_by_id(std::string(key), connection.value().engine());
  // A value of another storage class than text (a blob, say) can never decode: it is as unreadable
  // as damaged text, not a passing fault of the database. The engine reports it as a mismatch of the
  // column's kind; SQLite's own mismatch code could only come from a limit that is not an integer,
  // and ours is the integer 2.
  if (!value && value.error().code == SQLITE_MISMATCH) return Error{ErrorKind::Parse, parse_error_message};
  if (!value) {
    Error error = database_error(value.error());
    log_failure("read", key, error);
    return error;
  }
  return std::move(value).value();
}

Status KvStore::write_text(std::string_view key, const std::function<Result<std::string>()>& encode) const {
  auto connection = open_connection(path);
  if (!connection) {
    log_failure("write", key, connection.error());
    return connection.error();
  }
  Status result = [&]() -> Status {
    // Immediate, so the busy time-out applies to taking the write lock (see Transaction).
    auto transaction = quarn_sqlite::Transaction::begin_immediate(connection.value());
    if (!transaction) return database_error(transaction.error());
    Result<std::string> text = encode();
    if (!text) return text.error();
    auto engine = transaction.value().engine();
    auto exists = q::exists_by_id(std::string(key), engine);
    if (!exists) return database_error(exists.error());
    quarn::Status written = exists.value() ? q::update_value_by_id(std::string(key), text.value(), engine)
                                           : quarn_sqlite::engine::execute(engine, q::insert_pair(std::string(key), text.value()));
    if (!written) return database_error(written.error());
    if (auto committed = transaction.value().commit(); !committed) return database_error(committed.error());
    return {};
    // Leaving this scope without a commit rolls the transaction back.
  }();
  if (!result) log_failure("write", key, result.error());
  return result;
}

void KvStore::log_failure(std::string_view operation, std::string_view key, const Error& error) {
  // Values never reach the log, and neither does a value that failed to parse.
  logger()->warn("kvstore {} of \"{}\" failed: {}", operation, key, error.message);
}

}  // namespace kestrava::kvstore::kvstore_native
