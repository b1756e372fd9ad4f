// Protection for the current user: round trips, tampering, foreign keys and refused key files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/protect/protect.hpp"

namespace {

namespace fs = std::filesystem;
using platform::protect::ErrorKind;
using platform::protect::protect;
using platform::protect::unprotect;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Gives each test its own empty directory and deletes it afterwards, so no key outlives a test.
// The directory handed to protect and unprotect is a subfolder that does not exist yet. The first
// protect call creates it along with its key, which is why tests that alter the key file call
// protect first.
class Protect : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated buffer
    // instead of a literal.
    std::string pattern = (fs::temp_directory_path() / "kr-protect-XXXXXX").string();
    root = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path key() const { return root / "user" / platform::protect::key_file_name; }
  fs::path root;
};

TEST_F(Protect, RoundTripsAndCreatesAPrivateKeyOnce) {
  // The empty text is a valid secret: it must come back as zero bytes, not as an error.
  for (std::string_view text : {std::string_view(""), std::string_view("{\"id\":\"u\",\"password\":\"p\"}")}) {
    auto sealed = protect(bytes(text), root / "user");
    ASSERT_TRUE(sealed.ok()) << sealed.error->message;
    EXPECT_EQ(sealed.bytes[0], 1) << "versioned";
    auto opened = unprotect(sealed.bytes, root / "user");
    ASSERT_TRUE(opened.ok()) << opened.error->message;
    EXPECT_EQ(opened.bytes, bytes(text));
  }
  struct stat st {};
  ASSERT_EQ(stat(key().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_NE(protect(bytes("same"), root / "user").bytes, protect(bytes("same"), root / "user").bytes)
      << "a fresh nonce every time";
}

TEST_F(Protect, ChangedForeignOrUnknownBlobsAreNotReadable) {
  auto sealed = protect(bytes("secret"), root / "user").bytes;
  std::vector<std::vector<uint8_t>> bad;
  // One flipped bit is enough to spoil a blob, whether in the version byte, further in or in the
  // very last byte.
  for (size_t i : {size_t{0}, size_t{5}, sealed.size() - 1}) {
    bad.push_back(sealed);
    bad.back()[i] ^= 0x01;
  }
  bad.push_back(std::vector<uint8_t>(sealed.begin(), sealed.end() - 1));
  bad.push_back({});
  // This blob is intact, but another directory means another key, so it must fail just like a
  // damaged one.
  bad.push_back(protect(bytes("secret"), root / "other").bytes);
  for (const auto& blob : bad) {
    auto r = unprotect(blob, root / "user");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, ErrorKind::NotReadable) << r.error->message;
  }
  // No key at all: protected somewhere else.
  auto elsewhere = unprotect(sealed, root / "nowhere");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error->kind, ErrorKind::NotReadable);
  EXPECT_FALSE(fs::exists(root / "nowhere" / platform::protect::key_file_name)) << "reading never creates a key";
}

TEST_F(Protect, UnsafeKeyFilesAreRefusedAndKept) {
  auto sealed = protect(bytes("secret"), root / "user").bytes;
  // Reading and writing must both refuse the key: a protect that replaced a refused key would make
  // older blobs unreadable. A failed ASSERT leaves only this lambda, not the test.
  auto expect_refused = [&](const char* why) {
    auto r = unprotect(sealed, root / "user");
    ASSERT_FALSE(r.ok()) << why;
    EXPECT_EQ(r.error->kind, ErrorKind::KeyUnavailable) << why;
    auto w = protect(bytes("x"), root / "user");
    ASSERT_FALSE(w.ok()) << why;
    EXPECT_EQ(w.error->kind, ErrorKind::KeyUnavailable) << why;
  };

  ASSERT_EQ(chmod(key().c_str(), 0640), 0);
  expect_refused("readable by the group");
  ASSERT_EQ(chmod(key().c_str(), 0600), 0);

  // The renamed file keeps its owner, mode and contents, so the link itself is the one thing left
  // to refuse.
  fs::rename(key(), root / "real.key");
  fs::create_symlink(root / "real.key", key());
  expect_refused("symbolic link");
  fs::remove(key());
  fs::rename(root / "real.key", key());

  // Giving a file to another user needs root. Root can read the file whoever owns it, so the
  // refusal has to come from an ownership check and not from a failed open.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(key().c_str(), 65534, 65534), 0);
    expect_refused("owned by another user");
    ASSERT_EQ(chown(key().c_str(), 0, 0), 0);
  }
  auto back = unprotect(sealed, root / "user");
  ASSERT_TRUE(back.ok()) << "the refused key was left as it was";
  EXPECT_EQ(back.bytes, bytes("secret"));
}

// Opening a named pipe for reading waits for a writer; a key file that is one must be refused at once,
// not hang every protected read and write (and the game's start with them).
TEST_F(Protect, ANamedPipeInPlaceOfTheKeyIsRefusedAtOnce) {
  auto sealed = protect(bytes("secret"), root / "user").bytes;
  fs::remove(key());
  ASSERT_EQ(mkfifo(key().c_str(), 0600), 0);
  for (bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "unprotect" : "protect");
    // The call runs on a detached thread because a blocked open could not be joined. A future
    // taken from a promise, unlike one from std::async, does not wait in its destructor.
    std::promise<platform::protect::Result> done;
    auto result = done.get_future();
    std::thread([&, reading, done = std::move(done)]() mutable {
      done.set_value(reading ? unprotect(sealed, root / "user") : protect(bytes("x"), root / "user"));
    }).detach();
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting on the pipe after a second";
      // A writer lets the blocked open return, so the thread ends before the test's data goes away.
      const int writer = open(key().c_str(), O_WRONLY | O_NONBLOCK);
      // O_NONBLOCK keeps the open above from blocking in its turn: with no reader it returns -1,
      // hence the check before close.
      result.wait();
      if (writer >= 0) close(writer);
      continue;
    }
    const auto r = result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, ErrorKind::KeyUnavailable);
    // Other refusals share this error kind, so the message shows that the file type was the
    // reason.
    EXPECT_NE(r.error->message.find("not a regular file"), std::string::npos) << r.error->message;
  }
}

}  // namespace
