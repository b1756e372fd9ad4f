// Folder lookup per platform; on Windows through the known-folder interface.
#include "platform/dirs/dirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform::dirs {

namespace fs = std::filesystem;

#ifdef _WIN32

// Finds the user's data folder, creates directory chains and turns paths into printable text, with
// one set of functions for Windows and one for POSIX systems. Failures come back as values: an
// empty optional when no folder is found, an error text when a directory cannot be made. Those
// texts pass paths through display, which outside Windows relies on the UTF-8 repair at the end.
std::optional<ProjectDirs> project_dirs(std::string_view, std::string_view organisation,
                                        std::string_view application) {
  PWSTR raw = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw))) {
    // The shell's buffer is to be freed whether or not the call succeeded; CoTaskMemFree accepts
    // null.
    CoTaskMemFree(raw);
    return std::nullopt;
  }
  fs::path base(raw);
  CoTaskMemFree(raw);
  return ProjectDirs{base / fs::u8path(organisation) / fs::u8path(application) / "data"};
}

std::optional<std::string> create_dir_all(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return "failed to create " + display(path) + ": " + ec.message();
  if (!fs::is_directory(path, ec)) return "failed to create " + display(path) + ": not a directory";
  return std::nullopt;
}

std::string display(const fs::path& path) {
  const std::wstring& w = path.native();
  if (w.empty()) return {};
  // Unpaired surrogates become U+FFFD here.
  const int size = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), size, nullptr, nullptr);
  return out;
}

#else

namespace {

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry; only a null found tells the two apart.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    // pw_dir points into buffer, so the path is copied out before the buffer goes.
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProjectDirs> project_dirs(std::string_view, std::string_view, std::string_view application) {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return ProjectDirs{fs::path(xdg) / application};
  std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  return ProjectDirs{*home / ".local" / "share" / application};
}

std::optional<std::string> create_dir_all(const fs::path& path) {
  fs::path current;
  for (const fs::path& part : path) {
    // Grows one prefix at a time: /a/b gives /, /a and /a/b, so each parent exists before its
    // child is tried.
    current /= part;
    if (current == current.root_path()) continue;
    if (mkdir(current.c_str(), 0700) == 0) continue;
    // Saved at once, since stat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // An existing directory counts as success, even if another process made it a moment ago; stat
    // follows symbolic links, so a link to a directory passes.
    if (error == EEXIST && stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (error == EEXIST) return "failed to create " + display(current) + ": not a directory";
    return "failed to create " + display(current) + ": " + std::strerror(error);
  }
  return std::nullopt;
}

std::string display(const fs::path& path) { return utf8_lossy(path.native()); }

#endif

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so these
    // leads keep length 0 and fail below.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      min = 0x10000;
    }
    bool valid = length != 0 && i + length <= bytes.size();
    uint32_t cp = length == 2 ? (b0 & 0x1Fu) : length == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (size_t k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
    // 0x800, and ends up as three replacements.
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      // One replacement per bad lead byte; the bytes after it are looked at afresh.
      out += replacement;
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace platform::dirs
