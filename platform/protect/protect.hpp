// Protects a byte string for the current user, so that only this user on this machine can read it back.
// Linux: authenticated encryption with a random 32-byte key kept in the user's own key file
// (0600, refused when it belongs to someone else or others can read it); the blob is versioned.
// Windows: DPAPI for the current user. There is no fallback to clear text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::protect {

enum class ErrorKind {
  // The key exists but cannot be used (refused, unreadable, cannot be created): nothing protected
  // before is lost, and the caller should not overwrite what it could not read.
  KeyUnavailable,
  // The blob is not one of ours, was changed, or was made for another user or machine.
  NotReadable,
};

struct Error {
  ErrorKind kind;
  std::string message;
};

struct Result {
  std::vector<uint8_t> bytes;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// The key file lives in `key_dir` (ignored on Windows), outside any folder whose copy should not carry
// the key. protect creates the key on first use; unprotect never does.
Result protect(std::span<const uint8_t> data, const std::filesystem::path& key_dir);
Result unprotect(std::span<const uint8_t> blob, const std::filesystem::path& key_dir);

// Name of the key file inside key_dir.
inline constexpr const char* key_file_name = "protect.key";

}  // namespace platform::protect
