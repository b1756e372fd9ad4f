// Linux: libsodium secretbox under a per-user key file. Windows: DPAPI.
#include "platform/protect/protect.hpp"

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#else
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dirs/dirs.hpp"
#endif

namespace platform::protect {

namespace {

Result fail(ErrorKind kind, std::string message) { return Result{{}, Error{kind, std::move(message)}}; }

}  // namespace

#ifdef _WIN32

namespace {

// Serves both directions. DATA_BLOB has no const form, hence the cast; the input is only read.
Result run(std::span<const uint8_t> in, bool encrypt) {
  DATA_BLOB input{static_cast<DWORD>(in.size()), const_cast<BYTE*>(in.data())};
  DATA_BLOB output{};
  // With the UI-forbidden flag the call fails where it would otherwise show a prompt.
  const BOOL done = encrypt ? CryptProtectData(&input, L"kestrava", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!done) {
    return fail(encrypt ? ErrorKind::KeyUnavailable : ErrorKind::NotReadable,
                encrypt ? "data protection failed" : "protected data cannot be read by this user");
  }
  Result out{std::vector<uint8_t>(output.pbData, output.pbData + output.cbData), std::nullopt};
  // After decryption this buffer holds clear text, so it is wiped once copied. The system
  // allocated it, and LocalFree must release it.
  SecureZeroMemory(output.pbData, output.cbData);
  LocalFree(output.pbData);
  return out;
}

}  // namespace

Result protect(std::span<const uint8_t> data, const std::filesystem::path&) { return run(data, true); }
Result unprotect(std::span<const uint8_t> blob, const std::filesystem::path&) { return run(blob, false); }

#else

namespace {

// Stored as the first byte of a blob. unprotect refuses other values, so a change of layout needs
// a new number.
constexpr uint8_t blob_version = 1;
using Key = std::array<uint8_t, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// Owns the descriptor and closes it on every return path; the -1 of a failed open is left alone.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string describe(const std::filesystem::path& path) { return platform::dirs::display(path); }

bool init() { return sodium_init() >= 0; }

// Missing file: nothing in `error` and false. Any other failure sets `error`.
bool read_key(const std::filesystem::path& path, Key& key, std::optional<Error>& error) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, possibly for ever; the type check
  // below then refuses it. On a regular file the flag changes nothing.
  Fd f{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) {
    // A missing directory gives ENOENT too, so on first use protect goes on to create both
    // directory and key.
    if (errno == ENOENT) return false;
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
    if (errno == ELOOP) {
      error = Error{ErrorKind::KeyUnavailable, "key file " + describe(path) + " is a symbolic link; refused"};
    } else {
      error = Error{ErrorKind::KeyUnavailable, "cannot open key file " + describe(path) + ": " + std::strerror(errno)};
    }
    return false;
  }
  struct stat st {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below even if the name is replaced meanwhile.
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = Error{ErrorKind::KeyUnavailable, "key file " + describe(path) + " is not a regular file; refused"};
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = Error{ErrorKind::KeyUnavailable, "key file " + describe(path) + " belongs to another user; refused"};
    return false;
  }
  // The mask keeps the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    error = Error{ErrorKind::KeyUnavailable,
                  "key file " + describe(path) + " is open to group or others (needs mode 0600); refused"};
    return false;
  }
  // Without this check a longer file would pass as a key by its first 32 bytes.
  if (st.st_size != static_cast<off_t>(key.size())) {
    error = Error{ErrorKind::KeyUnavailable, "key file " + describe(path) + " has the wrong size"};
    return false;
  }
  size_t got = 0;
  // read may return fewer bytes than asked, so the loop continues from `got`. An interrupted call
  // is retried; a return of 0 means the file ended early and counts as a failure.
  while (got < key.size()) {
    const ssize_t n = read(f.fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Error{ErrorKind::KeyUnavailable, "cannot read key file " + describe(path)};
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Writes a fresh key beside the final name and links it into place, so a reader never sees a partly
// written key and of two racing creators exactly one key wins.
std::optional<Error> create_key(const std::filesystem::path& path) {
  // Eight random bytes become 16 hex digits, so racing creators write to different temporary
  // files. The library must already be started, which protect does first.
  std::array<uint8_t, 8> tag{};
  randombytes_buf(tag.data(), tag.size());
  std::string suffix;
  for (uint8_t b : tag) {
    static constexpr char hex[] = "0123456789abcdef";
    suffix += hex[b >> 4];
    suffix += hex[b & 15];
  }
  // The temporary file sits in the same directory because a hard link cannot cross file systems.
  const std::filesystem::path temp = path.string() + "." + suffix + ".tmp";
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  {
    Fd f{open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) {
      return Error{ErrorKind::KeyUnavailable, "cannot create key file " + describe(temp) + ": " + std::strerror(errno)};
    }
    size_t put = 0;
    // The process umask can remove bits from the mode given to open; fchmod sets exactly 0600.
    bool written = fchmod(f.fd, 0600) == 0;
    while (written && put < fresh.key.size()) {
      const ssize_t n = write(f.fd, fresh.key.data() + put, fresh.key.size() - put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        written = false;
        break;
      }
      put += static_cast<size_t>(n);
    }
    // The key is flushed before it gets its final name, so data protected under it does not depend
    // on an unwritten file. errno is saved first because unlink may overwrite it.
    if (!written || fsync(f.fd) != 0) {
      const int saved = errno;
      unlink(temp.c_str());
      return Error{ErrorKind::KeyUnavailable, "cannot write key file " + describe(temp) + ": " + std::strerror(saved)};
    }
  }
  // Unlike rename, link fails when the name exists, so an existing key is not replaced. EEXIST
  // counts as success: another creator won, and the caller reads that key. The temporary name is
  // removed either way.
  const int linked = link(temp.c_str(), path.c_str());
  const int saved = errno;
  unlink(temp.c_str());
  if (linked != 0 && saved != EEXIST) {
    return Error{ErrorKind::KeyUnavailable, "cannot create key file " + describe(path) + ": " + std::strerror(saved)};
  }
  return std::nullopt;
}

}  // namespace

Result protect(std::span<const uint8_t> data, const std::filesystem::path& key_dir) {
  if (!init()) return fail(ErrorKind::KeyUnavailable, "cryptography library failed to start");
  const std::filesystem::path path = key_dir / key_file_name;
  KeyHolder holder;
  std::optional<Error> error;
  if (!read_key(path, holder.key, error)) {
    // An existing but unusable key ends the call here. Creating another in its place would make
    // everything protected under the old one unreadable.
    if (error) return Result{{}, error};
    if (auto made = platform::dirs::create_dir_all(key_dir)) return fail(ErrorKind::KeyUnavailable, *made);
    if (auto created = create_key(path)) return Result{{}, created};
    // The key is read back from the file instead of being taken from create_key, since a racing
    // creator's key may be the one that was linked.
    if (!read_key(path, holder.key, error)) {
      return Result{{}, error ? error : Error{ErrorKind::KeyUnavailable, "key file " + describe(path) + " vanished"}};
    }
  }
  // Layout: version byte, 24-byte nonce, 16-byte authentication tag, then the ciphertext, as long
  // as the data. Ten bytes of data give a blob of 1 + 24 + 16 + 10 = 51.
  std::vector<uint8_t> blob(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + data.size());
  blob[0] = blob_version;
  uint8_t* nonce = blob.data() + 1;
  // Each call needs a fresh nonce, because repeating one under the same key would expose relations
  // between the messages. It is not secret and travels in the blob.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, data.data(), data.size(), nonce, holder.key.data());
  return Result{std::move(blob), std::nullopt};
}

Result unprotect(std::span<const uint8_t> blob, const std::filesystem::path& key_dir) {
  if (!init()) return fail(ErrorKind::KeyUnavailable, "cryptography library failed to start");
  constexpr size_t overhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // The size test comes first, so blob[0] exists and the subtractions below cannot wrap. A blob of
  // exactly 41 bytes passes; it holds empty data.
  if (blob.size() < overhead || blob[0] != blob_version) {
    return fail(ErrorKind::NotReadable, "protected data has an unknown form");
  }
  const std::filesystem::path path = key_dir / key_file_name;
  KeyHolder holder;
  std::optional<Error> error;
  if (!read_key(path, holder.key, error)) {
    if (error) return Result{{}, error};
    // No key here: the data was protected somewhere else.
    return fail(ErrorKind::NotReadable, "protected data was made for another user or machine");
  }
  const uint8_t* nonce = blob.data() + 1;
  const uint8_t* box = nonce + crypto_secretbox_NONCEBYTES;
  // The box is the tag plus the ciphertext: a 51-byte blob leaves 26 here and 10 bytes of output.
  const size_t box_size = blob.size() - 1 - crypto_secretbox_NONCEBYTES;
  std::vector<uint8_t> out(box_size - crypto_secretbox_MACBYTES);
  // The tag is verified before anything is decrypted, so a wrong key and an altered byte fail
  // alike.
  if (crypto_secretbox_open_easy(out.data(), box, box_size, nonce, holder.key.data()) != 0) {
    return fail(ErrorKind::NotReadable, "protected data was changed or made for another user or machine");
  }
  return Result{std::move(out), std::nullopt};
}

#endif

}  // namespace platform::protect
