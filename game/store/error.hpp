// Error values of the settings store, with the kind a caller needs to decide what to do.
#pragma once

#include <string>

#include "quarn/result.hpp"

namespace kestrava::kvstore {

enum class ErrorKind {
  // No per-user data folder could be named.
  NoDataDir,
  // The store's folder could not be created.
  Filesystem,
  // SQLite failed: the file cannot be opened, read or written (busy, full, read-only, not a database).
  Database,
  // The stored text does not decode into the requested type, or protected data is not readable by this
  // user; the message is always "failed to parse value".
  Parse,
  // Protected data could not be made or read because the user's key is unusable; what is stored may be
  // fine and must not be replaced.
  Protection,
};

struct Error {
  ErrorKind kind = ErrorKind::Database;
  std::string message;
  // SQLite's extended result code for Database errors, else 0.
  int sqlite_code = 0;
};

template <class T>
using Result = quarn::Result<T, Error>;
using Status = quarn::Result<void, Error>;

inline constexpr const char* parse_error_message = "failed to parse value";
inline constexpr const char* decode_error_message = "failed to decode stored value";

}  // namespace kestrava::kvstore
