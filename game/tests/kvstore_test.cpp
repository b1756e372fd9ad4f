// The settings store on a real database file in a temporary data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "game/store/kvstore_native.hpp"
#include "krclient/messages.hpp"
#include "platform/log/capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace kv = kestrava::kvstore;
using kv::ErrorKind;
using kv::kvstore_native::KvStore;
using krclient::messages::Secret;

// Reads in binary mode so that byte comparisons hold. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a fresh folder and points XDG_DATA_HOME into it, which is where the store looks
// for its file. The variable belongs to the whole process, so two of these tests must not run side
// by side in one process.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kr-store-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, which is why it gets the string's own
    // writable buffer.
    root = mkdtemp(pattern.data());
    use_data_home(root / "data");
  }
  // The order matters: mounts go first, or the removal below would walk into them and then fail on
  // the mount points.
  void TearDown() override {
    // Newest first, so a mount inside another is released before the outer one. MNT_DETACH lets go
    // even while some file there is still open.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    // A variable that was not set before is removed again and not left as an empty string.
    if (old_home) setenv("XDG_DATA_HOME", old_home->c_str(), 1); else unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    // Without write and search rights on the root its contents could not be deleted. Errors go to
    // ec here and below, so that a failed clean-up does not throw out of the fixture.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  void use_data_home(const fs::path& p) {
    // Only the first call saves the old value. A test may switch folders several times, and a
    // later call would save the fixture's own path and restore that at the end.
    if (!saved) {
      if (const char* h = getenv("XDG_DATA_HOME")) old_home = h;
      saved = true;
    }
    setenv("XDG_DATA_HOME", p.c_str(), 1);
  }
  // Reads the variable anew on each call, so the result follows the last use_data_home. A test
  // that needs the earlier folder must keep the path or use store.path.
  fs::path store_dir() const { return fs::path(getenv("XDG_DATA_HOME")) / "app.kestrava" / "kestrava.data"; }
  KvStore open_store() {
    auto s = KvStore::open();
    // Not an ASSERT, because those return without a value and this function has one to return.
    // After a failure the caller gets an empty handle and the test goes on, already marked as
    // failed.
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    return s.ok() ? s.value() : KvStore{};
  }
  // A small tmpfs of its own; false when this machine does not let us mount.
  bool mount_tmpfs(const fs::path& at, const char* options) {
    fs::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    // Recorded only once the mount has succeeded, so TearDown releases exactly what was mounted
    // here.
    mounts.push_back(at);
    return true;
  }
  // Runs SQL on the file directly, bypassing the store.
  void raw_sql(const KvStore& store, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // sqlite3_exec runs all statements in the text, one after another, so callers can pass several
    // separated by semicolons. The message pointer stays null on success, hence the test before it
    // is streamed; sqlite3_free accepts null.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
  template <class T>
  std::optional<T> get_ok(const KvStore& store, std::string_view key) {
    // Tells a failed read from a missing key: a failure marks the test as failed, while a key that
    // was not written is a good result holding nullopt.
    auto r = store.get<T>(key);
    EXPECT_TRUE(r.ok()) << key << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : std::nullopt;
  }
  fs::path root;
  std::optional<std::string> old_home;
  // Kept apart from old_home, which is also empty when the variable was not set at the start.
  bool saved = false;
  std::vector<fs::path> mounts;
};

TEST_F(Store, FirstOpenCreatesFolderAndTableAndTheSecondCreatesNothing) {
  {
    // The inner block ends this capture and the first store before the second open, so each
    // capture holds the lines of one open only.
    platform::log::Capture log({"kestrava::kvstore::kvstore_native", "quarn_sqlite::engine"});
    KvStore store = open_store();
    EXPECT_EQ(store.path, store_dir() / "kvstore.sqlite");
    // Compares the whole list, so an added, missing or reordered log line fails. The table is
    // looked up first and created only when that query finds nothing.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "kvstore dir: " + store_dir().string(),
                               "kvstore path: " + (store_dir() / "kvstore.sqlite").string(),
                               "exec: select 1 from sqlite_master where type='table' and name = 'kv_pairs' limit 1",
                               "exec: CREATE TABLE kv_pairs (\n    id TEXT PRIMARY KEY,\n    value TEXT NOT NULL\n)"}));
    struct stat st {};
    ASSERT_EQ(stat(store_dir().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What is left must give the owner full access
    // and nobody else any.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  platform::log::Capture log({"kestrava::kvstore::kvstore_native", "quarn_sqlite::engine"});
  open_store();
  // Folder, path and the table query: the same lines as on the first open without the last.
  EXPECT_EQ(log.texts().size(), 3u) << "no CREATE the second time";
  EXPECT_FALSE(log.contains("CREATE"));
}

TEST_F(Store, ValuesRoundTripUnderExactKeys) {
  KvStore store = open_store();
  EXPECT_EQ(get_ok<std::string>(store, "lang"), std::nullopt) << "never written";
  // Keys are compared exactly, so "lang" and "Lang" are two rows, and the empty key is a key like
  // others. The last literal has 44 characters, so a length of 45 takes its closing zero byte too,
  // and one more zero follows before the ü. Such a value would come back shortened if it passed
  // through a C string anywhere.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"lang", "en"}, {"Lang", "ru"}, {"", "empty key"}, {"level.1U3CbzfD9RP5vC6zHEVFh7.script", "xx10vx25"},
      {"escapes", std::string("quote \" backslash \\ newline \n control \x01 nul ", 45) + std::string(1, '\0') + "ü"}};
  platform::log::Capture log({"quarn_sqlite::engine"});
  // All pairs are written before the first is read, so a key that overwrites another one shows up
  // as a wrong value.
  for (const auto& [key, value] : pairs) ASSERT_TRUE(store.set(key, value).ok()) << key;
  for (const auto& [key, value] : pairs) EXPECT_EQ(get_ok<std::string>(store, key), value) << key;
  EXPECT_FALSE(log.contains("empty key")) << "values never reach the log";

  ASSERT_TRUE(store.set(std::string("lang"), std::string("ru")).ok());
  EXPECT_EQ(get_ok<std::string>(store, "lang"), "ru");
  auto connection = kv::kvstore_native::open_connection(store.path);
  auto rows = quarn_sqlite::engine::query_raw(connection.value().engine(),
                                              {"SELECT value FROM kv_pairs WHERE id = 'lang'", {}, std::nullopt});
  // The second write to the key must replace the row, not add one.
  EXPECT_EQ(rows.value().size(), 1u);
  // Values are stored as JSON text, so a plain string has its quotes in the table. Tests that read
  // or write rows directly have to allow for them.
  EXPECT_EQ(quarn::query::fetch_value_by_id("lang", connection.value().engine()).value(), "\"ru\"");
}

TEST_F(Store, UndecodableTextIsAParseErrorWithoutALogLine) {
  KvStore store = open_store();
  // Three ways to be unreadable: en without quotes is not JSON, 7 is JSON but not a string, and
  // the last is a single object where a list is expected.
  raw_sql(store, "INSERT INTO kv_pairs VALUES ('lang', 'en'), ('num', '7'), ('input', '{\"action\":\"Replay\"}')");
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  for (const char* key : {"lang", "num"}) {
    auto r = store.get<std::string>(key);
    // Fatal on failure, because the next lines ask for an error that a good result does not have.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Parse);
    EXPECT_EQ(r.error().message, "failed to parse value");
  }
  auto bindings = store.get<kv::kvrecords::StoredBindings>("input");
  ASSERT_FALSE(bindings.ok());
  EXPECT_EQ(bindings.error().message, "failed to parse value");
  // A value that cannot be decoded is reported to the caller alone; the log is for failures of the
  // database itself.
  EXPECT_TRUE(log.lines().empty());
  // Writing does not read the old value first, so an unreadable one does not block its key.
  ASSERT_TRUE(store.set(std::string("lang"), std::string("de")).ok());
  EXPECT_EQ(get_ok<std::string>(store, "lang"), "de");
}

TEST_F(Store, FailedWriteKeepsTheOldValueAndRollsBack) {
  KvStore store = open_store();
  ASSERT_TRUE(store.set(std::string("k"), std::string("old")).ok());
  // FAIL keeps what the statement already did, so only the roll-back removes the update and the audit row.
  raw_sql(store,
          "CREATE TABLE audit (x TEXT);"
          "CREATE TRIGGER fail_update AFTER UPDATE ON kv_pairs BEGIN INSERT INTO audit VALUES (NEW.value);"
          " SELECT RAISE(FAIL, 'forced failure'); END;"
          "CREATE TRIGGER fail_insert BEFORE INSERT ON kv_pairs WHEN NEW.id = 'fresh' BEGIN"
          " SELECT RAISE(ABORT, 'forced insert failure'); END;");
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  // The key exists, so this fires the update trigger; "fresh" below is new and meets the insert
  // trigger. Both ways of writing must report the failure.
  auto updated = store.set(std::string("k"), std::string("new"));
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().kind, ErrorKind::Database);
  EXPECT_NE(updated.error().message.find("forced failure"), std::string::npos);
  EXPECT_EQ(get_ok<std::string>(store, "k"), "old");
  auto inserted = store.set(std::string("fresh"), std::string("v"));
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(get_ok<std::string>(store, "fresh"), std::nullopt);
  EXPECT_TRUE(log.contains("forced failure"));

  auto connection = kv::kvstore_native::open_connection(store.path);
  // The trigger adds its audit row before it raises the error, so an empty table proves that the
  // transaction was rolled back and not merely reported as failed.
  EXPECT_FALSE(quarn::query::exists_raw("SELECT 1 FROM audit", {}, connection.value().engine()).value());
  // With the trigger gone the same write must pass. A transaction left open by the failed one
  // would still hold the lock.
  raw_sql(store, "DROP TRIGGER fail_update");
  EXPECT_TRUE(store.set(std::string("k"), std::string("new")).ok()) << "nothing left locked";
}

TEST_F(Store, CredentialsAreStoredProtected) {
  KvStore store = open_store();
  const Secret mine{"player-7", "hunter2-but-longer"};
  ASSERT_TRUE(store.set(std::string("secret"), mine).ok());
  EXPECT_EQ(get_ok<Secret>(store, "secret"), mine);

  auto connection = kv::kvstore_native::open_connection(store.path);
  // Goes past the store's decoding to see the text as it lies in the table.
  const std::string stored = quarn::query::fetch_value_by_id("secret", connection.value().engine()).value().value();
  EXPECT_EQ(stored.find('{'), std::string::npos);
  EXPECT_TRUE(platform::protect::from_base64(stored).has_value());
  const std::string clear = R"({"id":"player-7","password":"hunter2-but-longer"})";
  // Taking the protection off gives the exact JSON back, which shows that the value was wrapped
  // and not changed in any other way.
  EXPECT_EQ(kv::kvrecords::unprotect_text(stored, store.context()).value(), clear);
  // In write-ahead mode a fresh commit stays in the -wal file until a checkpoint copies it into
  // the main file, so both have to be searched. The name and the password are looked for
  // separately as well, in case only part of the text were readable.
  for (const fs::path& f : {store.path, fs::path(store.path.string() + "-wal")}) {
    const std::string bytes = read_file(f);
    EXPECT_EQ(bytes.find(clear), std::string::npos) << f;
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << f;
    EXPECT_EQ(bytes.find("player-7"), std::string::npos) << f;
  }
  // A copy of the store folder alone thus does not contain what is needed to read the credentials
  // in it.
  EXPECT_FALSE(fs::exists(store_dir() / platform::protect::key_file_name)) << "the key stays out of the store folder";
  EXPECT_TRUE(fs::exists(store.context().key_dir / platform::protect::key_file_name));
}

TEST_F(Store, PlainCredentialsAreReadAndBadOnesFail) {
  KvStore store = open_store();
  std::string tampered = kv::kvrecords::protect_text(R"({"id":"a","password":"b"})", store.context()).value();
  // Changes one character in the middle to another one of the base64 alphabet: A becomes B,
  // anything else becomes A. The text still decodes as base64, so it is the protection that has to
  // notice the change.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  // Protected properly, but with the key of another folder, which is what a database copied from
  // elsewhere would contain.
  const std::string foreign = kv::kvrecords::protect_text(R"({"id":"a","password":"b"})", {root / "elsewhere"}).value();
  // The protected texts can be pasted between single quotes because base64 has no quote character.
  raw_sql(store, "INSERT INTO kv_pairs VALUES ('plain', '{\"id\":\"a\",\"password\":\"b\"}'),"
                 " ('no-password', '{\"id\":\"a\"}'), ('not-base64', 'a*b='),"
                 " ('tampered', '" + tampered + "'), ('foreign', '" + foreign + "')");
  EXPECT_EQ(get_ok<Secret>(store, "plain"), (Secret{"a", "b"}));
  // All four give the same kind and message, so callers can treat any unreadable credential alike.
  // JSON without a password is as unreadable as a broken text.
  for (const char* key : {"no-password", "not-base64", "tampered", "foreign"}) {
    auto r = store.get<Secret>(key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error().kind, ErrorKind::Parse) << key;
    EXPECT_EQ(r.error().message, "failed to parse value") << key;
  }
}

TEST_F(Store, AnUnusableKeyIsNotMistakenForABadValue) {
  KvStore store = open_store();
  ASSERT_TRUE(store.set(std::string("secret"), Secret{"a", "b"}).ok());
  const fs::path key = store.context().key_dir / platform::protect::key_file_name;
  // Makes the key file readable for others, which the store refuses to accept.
  fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  auto r = store.get<Secret>("secret");
  ASSERT_FALSE(r.ok());
  // The kind matters to callers: Parse says that the value is lost and may be replaced, Protection
  // that it may be readable again once the key file is put right.
  EXPECT_EQ(r.error().kind, ErrorKind::Protection) << r.error().message;
  EXPECT_NE(r.error().message.find("0600"), std::string::npos) << r.error().message;
  // Writing is refused too. Going on with a new key would make the value already stored
  // unreadable.
  auto w = store.set(std::string("secret"), Secret{"c", "d"});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, ErrorKind::Protection);
  // Replaces the whole mode with read and write for the owner, which is the 0600 that the message
  // asks for.
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(get_ok<Secret>(store, "secret"), (Secret{"a", "b"})) << "the old value was kept";
}

TEST_F(Store, NonDatabaseFileAndFileInPlaceOfTheFolderGiveClearErrors) {
  fs::create_directories(store_dir());
  const std::string junk = "this is not a database, just some settings someone typed in by hand\n";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // store opens the file.
  std::ofstream(store_dir() / "kvstore.sqlite") << junk;
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  auto opened = KvStore::open();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::Database);
  // SQLite's own code is passed on beside the kind; is_damaged_database needs it to tell damage
  // from a file that is only out of reach.
  EXPECT_EQ(opened.error().sqlite_code, SQLITE_NOTADB);
  EXPECT_TRUE(log.contains("file is not a database"));
  // A handle on the file still fails cleanly, and leaves the file alone.
  KvStore store{store_dir() / "kvstore.sqlite"};
  EXPECT_EQ(store.get<std::string>("lang").error().kind, ErrorKind::Database);
  EXPECT_EQ(store.set(std::string("lang"), std::string("en")).error().kind, ErrorKind::Database);
  // Plain open, get and set leave a foreign file as it is. Moving it aside is left to
  // open_recovering.
  EXPECT_EQ(read_file(store.path), junk);

  use_data_home(root / "other");
  // Creates the parent only, so that the file written next takes the exact place of the store
  // folder.
  fs::create_directories(store_dir().parent_path());
  std::ofstream(store_dir()) << "a file where the folder belongs";
  auto blocked = KvStore::open();
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind, ErrorKind::Database);
}

// A damaged database is moved aside, kept byte for byte under a time-stamped name, and replaced by a
// new store that works; a warning names both files. A zero-length file is an empty database and is
// simply used.
TEST_F(Store, ADamagedDatabaseIsMovedAsideAndReplaced) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::string random(8192, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    // "zero length" has neither contents nor a cut, so an empty file is written for it.
    std::string contents;  // empty with `cut`: a valid database cut to that many bytes
    size_t cut;
    bool moved;
  };
  // SQLite's file header is 100 bytes long, so a file cut to 50 lacks even a whole header. An
  // empty file counts as a new database, hence no copy is expected for it.
  const std::vector<Case> cases = {
      {"random bytes", random, 0, true},
      {"cut to 50 bytes", "", 50, true},
      {"zero length", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the copies and side files of one case out of the next.
    use_data_home(root / c.name);
    const fs::path file = store_dir() / "kvstore.sqlite";
    std::string contents = c.contents;
    if (c.cut) {
      const KvStore good = open_store();
      ASSERT_TRUE(good.set(std::string("lang"), std::string("ru")).ok());
      // Moves everything from the -wal file into the main file. Without it the bytes read below
      // might lack the table and the row.
      raw_sql(good, "PRAGMA wal_checkpoint(TRUNCATE)");
      contents = read_file(file).substr(0, c.cut);
      // The side files belong to the uncut database. Left in place, SQLite could take pages from
      // them and the damage would not be the one intended.
      fs::remove(fs::path(file) += "-wal");
      fs::remove(fs::path(file) += "-shm");
    }
    // Needed for the cases without a cut, where no store has been opened in this folder yet.
    fs::create_directories(store_dir());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;

    platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
    // The path used at start-up to get a working store at any price; plain open would return the
    // error instead.
    auto opened = KvStore::open_recovering();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const KvStore& store = opened.value().store;
    EXPECT_EQ(store.path, file);
    ASSERT_TRUE(store.set(std::string("lang"), std::string("en")).ok());
    EXPECT_EQ(store.get<std::string>("lang").value(), std::optional<std::string>("en"));
    ASSERT_EQ(opened.value().damaged_copy.has_value(), c.moved);
    // The rest looks at the copy, and there is none when the file was simply used.
    if (!c.moved) continue;
    const fs::path aside = *opened.value().damaged_copy;
    EXPECT_EQ(aside.parent_path(), store_dir());
    // rfind with position 0 can match only at the start, so this tests for the prefix. The time
    // stamp after it differs from run to run.
    EXPECT_EQ(aside.filename().string().rfind("kvstore.sqlite.damaged-", 0), 0u) << aside;
    EXPECT_EQ(read_file(aside), contents);
    std::vector<std::string> warnings;
    for (const auto& l : log.lines()) {
      // Counts errors too, so the one warning about the move must be all that the recovery reports
      // at that level or above.
      if (l.level >= spdlog::level::warn) warnings.push_back(l.text);
    }
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(log.texts());
    const std::string line = warnings[0];
    EXPECT_NE(line.find(file.string()), std::string::npos) << line;
    EXPECT_NE(line.find(aside.string()), std::string::npos) << line;
  }
}

// A stored text longer than any valid value is refused by its length alone, before it is parsed.
TEST_F(Store, OversizedStoredTextsAreRefusedUnread) {
  namespace rec = kv::kvrecords;
  const rec::StoreContext ctx{root};
  // The two quotes count towards the limit, hence the 2 taken off: the text is exactly as long as
  // allowed and must still pass.
  const std::string longest = "\"" + std::string(rec::max_stored_text_bytes - 2, 'x') + "\"";
  EXPECT_TRUE(rec::decode_stored<std::string>(longest, ctx).ok());
  // A trailing blank leaves the JSON valid, so only the length can be the reason for the refusal.
  EXPECT_EQ(rec::decode_stored<std::string>(longest + " ", ctx).error().message, kv::decode_error_message);
  // The bindings have a limit of their own. Blanks between the brackets reach it while the value
  // stays an empty list.
  const std::string empty_list = "[" + std::string(rec::max_stored_bindings_bytes - 2, ' ') + "]";
  EXPECT_TRUE(rec::decode_stored<rec::StoredBindings>(empty_list, ctx).ok());
  EXPECT_EQ(rec::decode_stored<rec::StoredBindings>(empty_list + " ", ctx).error().message, kv::decode_error_message);
}

TEST_F(Store, DamagedCopiesNeverReplaceOneAnother) {
  fs::create_directories(store_dir());
  const fs::path file = store_dir() / "kvstore.sqlite";
  // A fixed moment makes the name predictable. The stamp is in UTC, so the result does not depend
  // on the time zone of the machine.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  const fs::path first = kv::kvstore_native::damaged_copy_path(file, now);
  EXPECT_EQ(first.filename(), "kvstore.sqlite.damaged-20270115-080000");
  // Takes the first name. Asking again for the same second must then give a free one, here with -2
  // at the end, because a move onto an existing file would destroy the earlier copy.
  std::ofstream(first) << "old";
  const fs::path second = kv::kvstore_native::damaged_copy_path(file, now);
  EXPECT_EQ(second.filename(), "kvstore.sqlite.damaged-20270115-080000-2");
  // A file SQLite cannot even open (not damaged, just out of reach) is left where it is.
  EXPECT_FALSE(kv::kvstore_native::is_damaged_database(kv::Error{ErrorKind::Database, "unable to open", SQLITE_CANTOPEN}));
  // An extended code carries its basic code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779
  // & 0xff is 11, SQLITE_CORRUPT. Comparing whole codes would miss it.
  EXPECT_TRUE(kv::kvstore_native::is_damaged_database(kv::Error{ErrorKind::Database, "m", SQLITE_CORRUPT_INDEX}));
}

TEST_F(Store, ReadOnlyFolderGivesClearErrorsAndLosesNothing) {
  const fs::path mnt = root / "ro";
  const bool mounted = geteuid() == 0 && mount_tmpfs(mnt, "size=4m,mode=0700");
  if (geteuid() == 0 && !mounted) GTEST_SKIP() << "mounting a tmpfs is refused here";
  use_data_home(mnt);
  KvStore store = open_store();
  // The value has to be in place while the folder can still be written; the end of the test looks
  // for it.
  ASSERT_TRUE(store.set(std::string("lang"), std::string("ru")).ok());
  // Root ignores permission bits, so it needs a read-only mount to see what a read-only folder does.
  if (mounted) {
    // A remount changes only the flags of an existing mount, so source and type can be null.
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
  } else {
    fs::permissions(store_dir(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    fs::permissions(store.path, fs::perms::owner_read, fs::perm_options::replace);
  }
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  auto written = store.set(std::string("lang"), std::string("en"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::Database) << written.error().message;
  // The log line names the key that was not written.
  EXPECT_TRUE(log.contains("kvstore write of \"lang\" failed"));

  use_data_home(mnt / "fresh");
  auto fresh = KvStore::open();
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().kind, mounted ? ErrorKind::Filesystem : ErrorKind::Database) << fresh.error().message;

  if (mounted) {
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
  } else {
    fs::permissions(store_dir(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(store.path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }
  // The handle keeps the path it was opened with, so this still reads the first store although the
  // data folder has been switched since.
  EXPECT_EQ(get_ok<std::string>(store, "lang"), "ru");
}

TEST_F(Store, FullDiskGivesAClearErrorAndLosesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const fs::path mnt = root / "small";
  if (!mount_tmpfs(mnt, "size=1m,mode=0700")) GTEST_SKIP() << "mounting a tmpfs is refused here";
  use_data_home(mnt);
  KvStore store = open_store();
  ASSERT_TRUE(store.set(std::string("lang"), std::string("ru")).ok());
  // Written before the disk fills up, to show that a later failure does not harm rows other than
  // its own.
  ASSERT_TRUE(store.set(std::string("level.a.script"), std::string(3000, 'v')).ok());
  {
    // Writes blocks until one fails, which is when the 1 MB file system is full. The braces close
    // the file, so its last buffered bytes are flushed before the store is tried.
    std::ofstream filler(mnt / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  // Far more than any space left over in pages the store already owns, so the write needs new
  // space and must fail.
  auto written = store.set(std::string("level.b.script"), std::string(200000, 'x'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::Database);
  // SQLite's general message would not say why; the system's reason has to be part of the text.
  EXPECT_NE(written.error().message.find("No space left on device"), std::string::npos) << written.error().message;
  EXPECT_TRUE(log.contains("No space left on device"));
  // While the disk is full a read may fail too, but it never gives a wrong value.
  auto during = store.get<std::string>("lang");
  if (during.ok()) {
    EXPECT_EQ(during.value(), "ru");
  } else {
    EXPECT_EQ(during.error().kind, ErrorKind::Database);
  }
  fs::remove(mnt / "filler");
  EXPECT_EQ(get_ok<std::string>(store, "lang"), "ru");
  EXPECT_EQ(get_ok<std::string>(store, "level.a.script"), std::string(3000, 'v'));
  // The failed write must leave no row at all, not even a shortened one.
  EXPECT_EQ(get_ok<std::string>(store, "level.b.script"), std::nullopt);
  // The same write passes once there is room, so the failure left neither a lock nor a damaged
  // file behind.
  EXPECT_TRUE(store.set(std::string("level.b.script"), std::string(200000, 'x')).ok());
}

// A value that shows whether it was written whole: "<n>:<length>:<payload>:end".
std::string checked_value(uint64_t n) {
  // Lengths run from 1 to 24000 and jump about as n grows, so a row may fit into one page or need
  // several. For n = 1 the value is "1:7920:", then 7920 times the letter b, then ":end".
  const size_t length = 1 + (n * 7919) % 24000;
  return std::to_string(n) + ":" + std::to_string(length) + ":" + std::string(length, static_cast<char>('a' + n % 26)) +
         ":end";
}

bool is_whole(const std::string& v) {
  const size_t a = v.find(':');
  const size_t b = v.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  const uint64_t n = std::stoull(v.substr(0, a));
  // The number alone determines the whole value, so it is built again and compared. A cut value,
  // or one mixed from two writes, differs somewhere.
  return v == checked_value(n);
}

TEST_F(Store, KilledWritersNeverLeaveABrokenStore) {
  KvStore store = open_store();
  std::mt19937 random(1234);
  uint64_t start = 0;
  for (int round = 0; round < 100; ++round) {
    // Each round starts a million higher, so the values of a new child differ from those that
    // earlier rounds left behind.
    start += 1000000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Has no way out on purpose: the child writes until it is killed and so does not return into
      // the test code it shares with its parent.
      for (uint64_t n = start;; ++n) {
        (void)store.set("k" + std::to_string(n % 4), checked_value(n));
      }
    }
    // Waits between 1 and just under 16 ms, so the kill lands at a different point of the writing
    // each time: during the first write, between two, or inside a commit.
    usleep(1000 + random() % 15000);
    // SIGKILL cannot be caught, so the child gets no chance to roll back or close the file.
    kill(child, SIGKILL);
    int status = 0;
    // Once this returns the child is gone and the system has dropped its file locks; the checks
    // below would otherwise race with it.
    waitpid(child, &status, 0);

    // Opens afresh as a restarted game would, which includes SQLite's recovery from a left-over
    // -wal file.
    auto reopened = KvStore::open();
    ASSERT_TRUE(reopened.ok()) << "round " << round << ": " << reopened.error().message;
    for (int k = 0; k < 4; ++k) {
      auto v = store.get<std::string>("k" + std::to_string(k));
      ASSERT_TRUE(v.ok()) << "round " << round << ": " << v.error().message;
      // A missing key is allowed, since a child may be killed before it reaches that key for the
      // first time. What is there has to be whole.
      if (v.value()) {
        EXPECT_TRUE(is_whole(*v.value())) << "round " << round << " key " << k;
      }
    }
  }
  auto connection = kv::kvstore_native::open_connection(store.path);
  // SQLite's own check of pages and indexes finds damage that reading four keys might miss. A
  // sound file gives a single row saying ok.
  auto check = quarn_sqlite::engine::query_raw(connection.value().engine(),
                                               {"PRAGMA integrity_check", {}, std::vector{quarn::ColumnKind::Text}});
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.value(), (quarn::query::Rows{{quarn::SqliteRawValue::text("ok")}}));
}

// Many writes in a row: on a memory file system the flush that each commit asks for costs nothing, so
// these measure the locking and not the disk.
class ConcurrentStore : public Store {
 protected:
  void SetUp() override {
    // Comes first, because it saves the environment and sets up the folder that is used if the
    // next step fails.
    Store::SetUp();
    std::string pattern = "/dev/shm/kr-store-XXXXXX";
    // Where /dev/shm cannot be used the tests still run, in the ordinary temporary folder; they
    // only take longer.
    if (mkdtemp(pattern.data()) != nullptr) {
      memory_root = pattern;
      use_data_home(memory_root / "data");
    }
  }
  void TearDown() override {
    // Restores the environment before the folder it pointed to is deleted.
    Store::TearDown();
    std::error_code ec;
    if (!memory_root.empty()) fs::remove_all(memory_root, ec);
  }
  // Every row of the table, read at once.
  std::map<std::string, std::string> all_rows(const KvStore& store) {
    // One SELECT on a connection of its own sees a single state of the table, and it shows the raw
    // JSON texts, not decoded values.
    auto connection = kv::kvstore_native::open_connection(store.path);
    EXPECT_TRUE(connection.ok());
    auto rows = quarn_sqlite::engine::query_raw(
        connection.value().engine(),
        {"SELECT id, value FROM kv_pairs", {}, std::vector{quarn::ColumnKind::Text, quarn::ColumnKind::Text}});
    EXPECT_TRUE(rows.ok());
    std::map<std::string, std::string> out;
    for (auto& row : rows.value()) {
      out.emplace(quarn_sqlite::text_from_value(row[0]).value(), quarn_sqlite::text_from_value(row[1]).value());
    }
    return out;
  }
  fs::path memory_root;
};

// The game writes from its main thread and from background tasks, and two copies of the game may run
// at once: a writer that finds the file locked waits for its turn instead of failing.
TEST_F(ConcurrentStore, WritersInSeveralProcessesAllSucceed) {
  KvStore store = open_store();
  constexpr int processes = 8;
  constexpr int keys = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    // The children inherit the handle opened above, so the table already exists and they compete
    // for writing only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int k = 0; k < keys; ++k) {
        // p * keys + k is different for each write: process 7 ends with 7 * 200 + 199 = 1599. A
        // value under the wrong key would therefore be noticed.
        failed += store.set("p" + std::to_string(p) + ".k" + std::to_string(k), std::to_string(p * keys + k)).ok() ? 0 : 1;
      }
      // _exit leaves without running the parent's test code or destructors in the child. An exit
      // status has 8 bits, so 256 failures would read as 0 without the limit.
      _exit(std::min(failed, 255));
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, in which case the exit status below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in one process";
  }
  std::map<std::string, std::string> expected;
  for (int p = 0; p < processes; ++p) {
    for (int k = 0; k < keys; ++k) {
      expected.emplace("p" + std::to_string(p) + ".k" + std::to_string(k), "\"" + std::to_string(p * keys + k) + "\"");
    }
  }
  // Comparing all 1600 rows at once finds lost writes as well as rows that should not exist.
  EXPECT_EQ(all_rows(store), expected);
  EXPECT_EQ(get_ok<std::string>(store, "p7.k199"), std::to_string(7 * keys + 199));
}

TEST_F(ConcurrentStore, WritersOnTwoThreadsAllSucceed) {
  KvStore store = open_store();
  // Every other key is shared, so the threads also replace each other's rows.
  auto key_of = [](int t, int k) { return (k % 2 == 0 ? "shared." : "t" + std::to_string(t) + ".") + std::to_string(k); };
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest can be captured by
    // reference, since the threads are joined before those variables go away.
    writers.emplace_back([&store, &failed, &key_of, t] {
      for (int k = 0; k < 200; ++k) {
        if (!store.set(key_of(t, k), std::to_string(k)).ok()) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failed.load(), 0);
  std::map<std::string, std::string> expected;
  for (int t = 0; t < 2; ++t) {
    // Both threads write the same text to a shared key, so the expected table of 300 rows does not
    // depend on which of them came last.
    for (int k = 0; k < 200; ++k) expected[key_of(t, k)] = "\"" + std::to_string(k) + "\"";
  }
  EXPECT_EQ(all_rows(store), expected);
}

// Another connection holds the write lock: a write that starts then gives up cleanly after the busy
// time-out of 5 s, and one that starts 2 s later waits for the lock's release 3 s on and succeeds.
TEST_F(Store, AWriteWaitsForAnotherWritersLockUpToTheBusyTimeOut) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::duration;
  KvStore store = open_store();
  auto holder = kv::kvstore_native::open_connection(store.path);
  ASSERT_TRUE(holder.ok());
  // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write to do so,
  // and nothing would be blocked.
  ASSERT_TRUE(holder.value().run_unlogged("BEGIN IMMEDIATE").ok());

  const Clock::time_point start = Clock::now();
  // Filled in by the threads and read only after both joins, so they need no lock.
  std::optional<kv::Status> early;
  std::optional<kv::Status> late;
  double early_waited = 0;
  double late_waited = 0;
  std::thread first([&] {
    early = store.set(std::string("early"), std::string("1"));
    early_waited = duration<double>(Clock::now() - start).count();
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point late_start = Clock::now();
  std::thread second([&] {
    late = store.set(std::string("late"), std::string("2"));
    late_waited = duration<double>(Clock::now() - late_start).count();
  });
  // Returns when the first write gives up, about 5 s after the start, with the lock still held
  // throughout.
  first.join();
  // The second write began at 2 s, so this lets go of the lock at about 5 s. It has then waited 3
  // s, which leaves 2 s before its own time-out.
  std::this_thread::sleep_until(late_start + std::chrono::seconds(3));
  ASSERT_TRUE(holder.value().run_unlogged("COMMIT").ok());
  second.join();

  ASSERT_FALSE(early->ok());
  EXPECT_EQ(early->error().kind, ErrorKind::Database);
  // The low byte is the basic code, so this also matches the extended forms of SQLITE_BUSY.
  EXPECT_EQ(early->error().sqlite_code & 0xff, SQLITE_BUSY) << early->error().message;
  // Slightly under 5 s, and 2.9 for 3 s below, to leave room for clocks and thread start. Only a
  // write that did not wait falls short of them.
  EXPECT_GE(early_waited, 4.9) << "gave up before the busy time-out";
  EXPECT_TRUE(late->ok()) << late->error().message;
  EXPECT_GE(late_waited, 2.9) << "did not wait for the lock";
  // A write that was reported as failed must not appear later, after the lock is free.
  EXPECT_EQ(get_ok<std::string>(store, "early"), std::nullopt);
  EXPECT_EQ(get_ok<std::string>(store, "late"), "2");
}

// SQLite's message for a damaged schema quotes a name read from the file; it must not be able to forge
// log lines or send escape sequences to a terminal.
TEST_F(Store, DatabaseErrorsReachTheLogWithTheirControlCharactersEscaped) {
  KvStore store = open_store();
  // writable_schema permits an insert into SQLite's own table list. The name holds a real line
  // feed, char(10), and an escape character, char(27); the broken CREATE text makes any connection
  // that loads the schema fail and quote that name.
  raw_sql(store,
          "PRAGMA writable_schema=ON;"
          "INSERT INTO sqlite_master VALUES ('table', 'evil' || char(10) || '[error] forged' || char(27) || '[31m',"
          " 'evil', 0, 'CREATE TABLE (');");
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  auto read = store.get<std::string>("lang");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, ErrorKind::Database);
  EXPECT_NE(read.error().message.find("malformed database schema (evil\\n[error] forged\\u{1b}[31m)"), std::string::npos)
      << read.error().message;
  const auto lines = log.texts();
  // One failure is one line. A raw line feed would let the part from "[error]" on pass for an
  // entry of its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("malformed database schema (evil\\n[error] forged\\u{1b}[31m)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find_first_of("\n\x1b"), std::string::npos);
}

// A value stored with another type than text (a blob) can never be read: it is an unreadable value, as
// damaged text is, and a later write replaces it.
TEST_F(Store, AValueOfAnotherTypeIsAParseErrorWithoutALogLine) {
  KvStore store = open_store();
  // X'...' is a blob literal, and a TEXT column keeps a blob as a blob. The type alone makes these
  // values unreadable, whatever bytes they hold.
  raw_sql(store, "INSERT INTO kv_pairs VALUES ('secret', X'00ff7b22'), ('lang', X'22656e22')");
  platform::log::Capture log({"kestrava::kvstore::kvstore_native"});
  auto secret = store.get<Secret>("secret");
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error().kind, ErrorKind::Parse);
  EXPECT_EQ(secret.error().message, "failed to parse value");
  auto lang = store.get<std::string>("lang");
  ASSERT_FALSE(lang.ok());
  EXPECT_EQ(lang.error().kind, ErrorKind::Parse);
  // As with damaged text, nothing is logged: the database worked, only the value is of no use.
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(store.set(std::string("secret"), Secret{"a", "b"}).ok());
  EXPECT_EQ(get_ok<Secret>(store, "secret"), (Secret{"a", "b"}));
}

}  // namespace
