// The settings store: JSON texts under text keys in one SQLite database in the per-user local data
// folder. The handle holds only the database path; every operation opens its own connection and
// closes it again, so copies of the handle may be used on any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/store/error.hpp"
#include "game/store/kvrecords.hpp"
#include "quarn_sqlite/connection.hpp"

namespace kestrava::kvstore::kvstore_native {

inline constexpr std::string_view create_table_sql =
    "CREATE TABLE kv_pairs (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    value TEXT NOT NULL\n"
    ")";
inline constexpr std::string_view table_probe_sql =
    "select 1 from sqlite_master where type='table' and name = 'kv_pairs' limit 1";

struct OpenedStore;

struct KvStore {
  // Absolute path of the database file.
  std::filesystem::path path;

  // Finds or creates the store's folder, database and table. Logs the folder and the file.
  static Result<KvStore> open();
  // The same, except that a file SQLite finds damaged (not a database, or malformed) is moved aside
  // under a name with the time (kept, never deleted) and a new store takes its place, with a warning
  // that names both files. Other failures are returned as by open.
  static Result<OpenedStore> open_recovering();

  // Absent when the key has no row. A stored text that does not decode is a Parse error
  // ("failed to parse value"); the row is left as it is.
  template <class T>
  Result<std::optional<T>> get(std::string_view key) const {
    Result<std::optional<std::string>> stored = read_text(key);
    if (!stored) return stored.error();
    if (!stored.value()) return std::optional<T>();
    Result<T> value = kvrecords::decode_stored<T>(*stored.value(), context());
    if (!value) {
      if (value.error().kind == ErrorKind::Parse) return Error{ErrorKind::Parse, parse_error_message};
      log_failure("read", key, value.error());
      return value.error();
    }
    return std::optional<T>(std::move(value).value());
  }

  // Inserts or replaces the key's text in one transaction; on any failure the stored value is unchanged.
  template <class T>
  Status set(std::string_view key, const T& value) const {
    return write_text(key, [&]() { return kvrecords::encode_stored<T>(value, context()); });
  }

  // Where encoding and decoding find the user's protection key: the local data folder, outside the
  // store's own folder, so a copied database carries no key.
  kvrecords::StoreContext context() const;

 private:
  Result<std::optional<std::string>> read_text(std::string_view key) const;
  Status write_text(std::string_view key, const std::function<Result<std::string>()>& encode) const;
  static void log_failure(std::string_view operation, std::string_view key, const Error& error);
};

struct OpenedStore {
  KvStore store;
  // Where the damaged database went, when it had to be moved aside.
  std::optional<std::filesystem::path> damaged_copy;
};

// Whether a failure of SQLite means the file's contents are damaged (as opposed to out of reach).
bool is_damaged_database(const Error& error);

// A name beside `path` for its damaged copy: "<name>.damaged-<UTC time>", with "-2", "-3", ... after
// it when that is taken.
std::filesystem::path damaged_copy_path(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

// Opens the file read-write (created when missing), with extended result codes, a busy time-out of
// 5000 ms and the WAL journal.
Result<quarn_sqlite::Connection> open_connection(const std::filesystem::path& path);

}  // namespace kestrava::kvstore::kvstore_native
