// The connect task against the loopback server and a settings store in a temporary data folder: the
// commands it yields, what it leaves in the store and the lines it logs, for every outcome.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "game/app/main.hpp"
#include "game/startup/startup.hpp"
#include "game/tests/test_support.hpp"
#include "krclient/client/v1/pipe_new_user.hpp"
#include "platform/log/capture.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace st = kestrava::startup;
using krclient::messages::Secret;
using kr_test_server::Fault;
using kr_test_server::TestServer;
using std::chrono::milliseconds;
using kestrava::test_support::config_for;
using kestrava::test_support::DataHome;

// One captured log line. The defaulted equality compares level, target and text, so a test can
// compare the whole log of a run, order included, in one expectation.
struct Line {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;
  bool operator==(const Line&) const = default;
};

// Lets GoogleTest print readable lines when a comparison of logs fails.
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << spdlog::level::to_string_view(l.level).data() << "|" << l.target << "|" << l.text;
}

constexpr auto kError = spdlog::level::err;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kInfo = spdlog::level::info;
const std::string kStartup = "kestrava::startup";
// Failed exchanges are logged under this target, the task's own messages under the one above.
const std::string kOrNone = "kestrava::or_none";
const std::string kNotOk = "request failed: krapi response is not ok";

// Reduces the commands to their kinds, in order, so the tests can compare whole lists; the
// payloads are checked separately where they matter.
std::vector<std::string> names(const st::ConnectCommands& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) {
    out.push_back(std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, st::InsertSecret>) return "insert_secret";
          if constexpr (std::is_same_v<T, st::InsertOnline>) return "insert_online";
          if constexpr (std::is_same_v<T, st::MarkOutdated>) return "mark_outdated";
          // Reached by whatever alternative the three tests above did not match, so a new command
          // type needs its own branch or it would be reported under this name.
          return "mark_backend_done";
        },
        c));
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty store. Cases looped
// inside one test share that store, and must clear it themselves when they need it empty. home is
// declared before store, so the data folder is in place when SetUp opens the database.
class ConnectTask : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = kestrava::resources::KvStore::open();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an unopened
    // store.
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    store = opened.value();
  }

  // An absent row and a failed read both give an empty result, but the failed read also fails the
  // test.
  std::optional<Secret> stored_secret() {
    auto r = store.get<Secret>(st::secret_key);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : std::nullopt;
  }

  // Runs the task and keeps its commands and the lines of its two log targets.
  st::ConnectCommands run(const krclient::kr_http::ServerConfig& config) {
    // The capture has to exist before the task starts, and its lines are copied out before it goes
    // away at the end of this method. lines is replaced each time, so it describes the latest run
    // only.
    platform::log::Capture capture({kStartup, kOrNone});
    st::ConnectCommands commands = st::connect_backend_commands(store, config);
    lines.clear();
    for (auto& l : capture.lines()) lines.push_back({l.level, l.target, l.text});
    return commands;
  }

  // Covers everything the server has been asked since it started, including the request
  // make_account sends.
  std::vector<std::string> paths(const TestServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  DataHome home;
  kestrava::resources::KvStore store;
  std::vector<Line> lines;
};

// Registers an account with the server through the client alone and leaves the store untouched; a
// test that wants it found by the task must store it itself.
Secret make_account(const TestServer& server) {
  auto outcome = krclient::client::v1::pipe_new_user(config_for(server)).wait();
  EXPECT_TRUE(outcome.is_reply());
  return outcome.is_reply() ? outcome.reply_value() : Secret{};
}


// Expects the secret to come first in the list. at and std::get throw on an empty list or another
// kind of command, so callers compare the names or the size beforehand.
const st::InsertSecret& secret_command(const st::ConnectCommands& c) { return std::get<st::InsertSecret>(c.at(0)); }

// record_made is kept apart from commands because an account can be stored although the world
// never receives it, as when the version exchange fails after the account was made.
struct FreshStartCase {
  std::string name;
  std::string api_version;
  std::vector<std::pair<std::string, Fault>> faults;
  std::vector<std::string> commands;
  bool record_made;
  // The expected lines, given the id of the new record (empty when none was made).
  std::function<std::vector<Line>(const std::string& id)> lines;
};

// No record stored: one case per outcome of the task.
TEST_F(ConnectTask, FreshStartYieldsTheCommandsStoreAndLinesOfEachOutcome) {
  const Fault not_ok{500, std::string("{}")};
  const std::string version_line = "client version 2.2408.0200, api version ";
  // Read together, the rows give the rule: insert_secret appears only when the version is known
  // and either differs or comes with a token, and mark_backend_done ends every list.
  const std::vector<FreshStartCase> cases = {
      {"new account fails", "2.2408.0200", {{"/api/v1/new-user", not_ok}}, {"mark_backend_done"}, false,
       [&](const std::string&) { return std::vector<Line>{{kError, kOrNone, kNotOk}}; }},
      {"version fails", "2.2408.0200", {{"/api/v1/version", not_ok}}, {"mark_backend_done"}, true,
       [&](const std::string& id) {
         return std::vector<Line>{{kInfo, kStartup, "user id: " + id}, {kError, kOrNone, kNotOk}};
       }},
      {"versions differ", "2.2408.0201", {}, {"insert_secret", "mark_outdated", "mark_backend_done"}, true,
       [&](const std::string& id) {
         return std::vector<Line>{{kInfo, kStartup, "user id: " + id},
                                  {kInfo, kStartup, version_line + "2.2408.0201"},
                                  {kWarn, kStartup, "outdated client, update requred"}};
       }},
      {"versions equal, token", "2.2408.0200", {}, {"insert_secret", "insert_online", "mark_backend_done"}, true,
       [&](const std::string& id) {
         return std::vector<Line>{{kInfo, kStartup, "user id: " + id}, {kInfo, kStartup, version_line + "2.2408.0200"}};
       }},
      {"versions equal, no token", "2.2408.0200", {{"/api/v1/auth", not_ok}}, {"mark_backend_done"}, true,
       [&](const std::string& id) {
         // A refused token is logged before the id line, while a failed version exchange is logged
         // after it, so the comparison also pins the order of the task's messages.
         return std::vector<Line>{{kError, kOrNone, kNotOk},
                                  {kInfo, kStartup, "user id: " + id},
                                  {kInfo, kStartup, version_line + "2.2408.0200"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server({c.api_version});
    for (const auto& [path, fault] : c.faults) server.set_fault(path, fault);
    // Start from an empty store each time.
    {
      auto connection = kestrava::kvstore::kvstore_native::open_connection(store.path);
      ASSERT_TRUE(connection.ok());
      // Deleting the rows keeps the table, which the store needs for its next read and write. The
      // block closes this connection before the task opens its own.
      ASSERT_TRUE(connection.value().run_unlogged("DELETE FROM kv_pairs").ok());
    }
    const auto commands = run(config_for(server));
    EXPECT_EQ(names(commands), c.commands);
    const std::optional<Secret> record = stored_secret();
    EXPECT_EQ(record.has_value(), c.record_made);
    // The server chooses the id during the run, so the expected lines can only be built now, from
    // the record found in the store.
    EXPECT_EQ(lines, c.lines(record ? record->id : ""));
    // A list of one holds only mark_backend_done; every longer list in the table starts with
    // insert_secret.
    if (c.commands.size() > 1) {
      EXPECT_EQ(secret_command(commands).secret, record);
    }
    // The outdated case has three commands as well, so the second name is needed to tell them
    // apart.
    if (c.commands.size() == 3 && c.commands[1] == "insert_online") {
      const auto& session = std::get<st::InsertOnline>(commands[1]).session;
      EXPECT_EQ(session.player_id, record->id);
      EXPECT_EQ(session.password, record->password);
      EXPECT_EQ(session.api_version, "2.2408.0200");
      EXPECT_FALSE(session.token.empty());
    }
  }
}

// Any difference in bytes is another version; the version decides before the token does.
TEST_F(ConnectTask, VersionsAreComparedByteForByte) {
  // The unequal entries have a trailing space, a missing last digit, a leading space, two letters
  // O in place of the final zeros, and a trailing newline. Trimming or parsing the version as
  // numbers would wrongly accept some of them.
  const std::vector<std::pair<std::string, bool>> versions = {
      {"2.2408.0200", true},  {"2.2408.0200 ", false}, {"2.2408.020", false},
      {" 2.2408.0200", false}, {"2.2408.02OO", false},  {"2.2408.0200\n", false},
  };
  // The store is not cleared between rounds, so later ones start with the record an earlier one
  // left. The first log lines may vary with that, which is why only the last one is compared.
  for (const auto& [version, equal] : versions) {
    for (bool refuse_auth : {false, true}) {
      SCOPED_TRACE("\"" + version + "\"" + (refuse_auth ? ", authentication refused" : ""));
      TestServer server({version});
      // Status 200 with this body is a proper reply that refuses the account, unlike the 500 used
      // above, which is not accepted as a reply at all.
      if (refuse_auth) server.set_fault("/api/v1/auth", Fault{200, std::string(R"({"_t":"err","value":{"_t":"unauthorized"}})")});
      const auto commands = run(config_for(server));
      std::vector<std::string> expected;
      if (!equal) expected = {"insert_secret", "mark_outdated", "mark_backend_done"};
      else if (!refuse_auth) expected = {"insert_secret", "insert_online", "mark_backend_done"};
      else expected = {"mark_backend_done"};
      EXPECT_EQ(names(commands), expected);
      EXPECT_EQ(lines.back().text, equal ? "client version 2.2408.0200, api version 2.2408.0200"
                                         : "outdated client, update requred");
    }
  }
}

TEST_F(ConnectTask, AStoredRecordThatAuthenticatesIsUsedAsItIs) {
  TestServer server;
  const Secret mine = make_account(server);
  ASSERT_TRUE(store.set(st::secret_key, mine).ok());
  const auto commands = run(config_for(server));
  ASSERT_EQ(names(commands), (std::vector<std::string>{"insert_secret", "insert_online", "mark_backend_done"}));
  EXPECT_EQ(secret_command(commands).secret, mine);
  EXPECT_EQ(std::get<st::InsertOnline>(commands[1]).session.player_id, mine.id);
  // The first request is make_account's own. The task adds only the authentication and the
  // version, so no second account was asked for.
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/api/v1/new-user", "/api/v1/auth", "/api/v1/version"}));
  EXPECT_EQ(stored_secret(), mine);
}

TEST_F(ConnectTask, ARejectedRecordIsReplacedByANewAccount) {
  TestServer server;
  // This server never issued the account, so it answers the authentication with a refusal.
  const Secret unknown{"nobody", "wrong"};
  ASSERT_TRUE(store.set(st::secret_key, unknown).ok());
  const auto commands = run(config_for(server));
  ASSERT_EQ(names(commands), (std::vector<std::string>{"insert_secret", "insert_online", "mark_backend_done"}));
  const std::optional<Secret> record = stored_secret();
  ASSERT_TRUE(record);
  EXPECT_NE(record->id, unknown.id);
  EXPECT_EQ(secret_command(commands).secret, record);
  // Only the first line is compared here; the id of the new account is not known in advance.
  EXPECT_EQ(lines.front(), (Line{kError, kStartup, "secret is incorrect, generating new one"}));
}

TEST_F(ConnectTask, ARejectedRecordStaysWhenNoNewAccountCanBeMade) {
  TestServer server;
  server.set_fault("/api/v1/new-user", Fault{500, std::string("{}")});
  const Secret unknown{"nobody", "wrong"};
  ASSERT_TRUE(store.set(st::secret_key, unknown).ok());
  EXPECT_EQ(names(run(config_for(server))), (std::vector<std::string>{"mark_backend_done"}));
  // The old record is overwritten only once a new account exists, so a failed replacement loses
  // nothing.
  EXPECT_EQ(stored_secret(), unknown);
  EXPECT_EQ(lines, (std::vector<Line>{{kError, kStartup, "secret is incorrect, generating new one"},
                                      {kError, kOrNone, kNotOk}}));
}

// Only Unauthorized means the record is wrong; any other failure keeps it, without a line.
TEST_F(ConnectTask, OtherAuthenticationFailuresOfAStoredRecordAreSilent) {
  // A valid error reply other than a refusal, a bad status, and a broken exchange. The last
  // carries an ok body with a token, which must not be taken as success.
  const std::vector<std::pair<std::string, Fault>> faults = {
      {"server message", Fault{200, std::string(R"({"_t":"err","value":{"_t":"message","value":"busy"}})")}},
      {"not ok", Fault{503, std::string("{}")}},
      {"dropped", Fault{std::nullopt, std::string(R"({"_t":"ok","value":"token"})"), milliseconds(0), true}},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    TestServer server;
    const Secret mine = make_account(server);
    ASSERT_TRUE(store.set(st::secret_key, mine).ok());
    server.set_fault("/api/v1/auth", fault);
    EXPECT_EQ(names(run(config_for(server))), (std::vector<std::string>{"mark_backend_done"}));
    // The version is still asked for after the failed authentication, so both usual lines appear.
    // Without a token, equal versions still lead only to mark_backend_done.
    EXPECT_EQ(lines, (std::vector<Line>{{kInfo, kStartup, "user id: " + mine.id},
                                        {kInfo, kStartup, "client version 2.2408.0200, api version 2.2408.0200"}}));
    EXPECT_EQ(stored_secret(), mine);
  }
}

// A stored value that can never be read is replaced by a new account; a store that cannot be read at
// all leaves the game offline without touching the server, so nothing stored is replaced.
TEST_F(ConnectTask, AnUnreadableRecordIsReplacedButAnUnreachableStoreKeepsTheGameOffline) {
  TestServer server;
  {
    auto connection = kestrava::kvstore::kvstore_native::open_connection(store.path);
    ASSERT_TRUE(connection.ok());
    // Raw SQL goes past the encoding done by set, which is how a value that cannot be decoded gets
    // in. The key is spelled out here and has to match st::secret_key.
    ASSERT_TRUE(connection.value().run_unlogged("INSERT INTO kv_pairs VALUES ('secret', 'bm90IG91cnM=')").ok());
  }
  EXPECT_EQ(names(run(config_for(server))), (std::vector<std::string>{"insert_secret", "insert_online", "mark_backend_done"}));
  EXPECT_EQ(lines.front(), (Line{kWarn, kStartup, "stored secret is unreadable, generating new one"}));
  EXPECT_TRUE(stored_secret());

  const size_t requests_before = server.requests().size();
  const kestrava::resources::KvStore unreachable{store.path.parent_path()};  // a folder, not a database
  // Called directly because run always uses the fixture's own store.
  EXPECT_EQ(names(st::connect_backend_commands(unreachable, config_for(server))),
            (std::vector<std::string>{"mark_backend_done"}));
  // An unchanged count proves that not even a new account was requested, which could otherwise
  // have replaced a record that is merely out of reach.
  EXPECT_EQ(server.requests().size(), requests_before);
}

// A server that is not there, or that never answers, still ends the wait for the back end once the
// exchanges time out.
TEST_F(ConnectTask, AServerDownOrHangingStillEndsWithBackendDone) {
  // Binding to port 0 gets a free port from the system; closing it without listening leaves an
  // address where connections are refused.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(probe);
  const std::string down = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  TestServer hanging;
  for (const char* path : {"/api/v1/new-user", "/api/v1/auth", "/api/v1/version"}) {
    // The 60 s delay is far past the 300 ms time-outs below, so the client always gives up first.
    hanging.set_fault(path, Fault{std::nullopt, std::nullopt, milliseconds(60'000)});
  }
  // The round without a record has to come first: no account can be made in it, so the store stays
  // empty until the second round fills it.
  for (bool stored : {false, true}) {
    if (stored) {
      ASSERT_TRUE(store.set(st::secret_key, Secret{"me", "pw"}).ok());
    }
    for (const auto& config : {krclient::kr_http::ServerConfig{down, hanging.ca_file(), milliseconds(300), milliseconds(300)},
                               krclient::kr_http::ServerConfig{hanging.base_url(), hanging.ca_file(), milliseconds(300),
                                                               milliseconds(300)}}) {
      SCOPED_TRACE(config.base_url + (stored ? ", record stored" : ""));
      EXPECT_EQ(names(run(config)), (std::vector<std::string>{"mark_backend_done"}));
      ASSERT_FALSE(lines.empty());
      // Without a record the last failure is the new account's. With one, the failed
      // authentication is silent, and the line comes from the version exchange after it.
      EXPECT_EQ(lines.back().target, kOrNone);
    }
  }
  // Neither a refused connection nor a time-out counts as a rejection, so the record survives both
  // servers.
  EXPECT_EQ(stored_secret(), (Secret{"me", "pw"}));
}

// A redirect is not the server's answer, even when its body says "unauthorized": the stored account is
// kept, as for any other failed authentication.
TEST_F(ConnectTask, ARedirectedAuthenticationKeepsTheStoredRecord) {
  TestServer server;
  const Secret mine = make_account(server);
  ASSERT_TRUE(store.set(st::secret_key, mine).ok());
  // The same body with status 200 is taken as a refusal and would lead to a new account; here the
  // status alone makes the difference.
  server.set_fault("/api/v1/auth", Fault{302, std::string(R"({"_t":"err","value":{"_t":"unauthorized"}})")});
  EXPECT_EQ(names(run(config_for(server))), (std::vector<std::string>{"mark_backend_done"}));
  EXPECT_EQ(stored_secret(), mine);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/api/v1/new-user", "/api/v1/auth", "/api/v1/version"}));
  EXPECT_EQ(lines, (std::vector<Line>{{kInfo, kStartup, "user id: " + mine.id},
                                      {kInfo, kStartup, "client version 2.2408.0200, api version 2.2408.0200"}}));
}

// A stored record that is not text at all can never be read; the game must not stay offline for it at
// every start.
TEST_F(ConnectTask, ABinaryRecordIsReplacedByANewAccount) {
  TestServer server;
  {
    auto connection = kestrava::kvstore::kvstore_native::open_connection(store.path);
    ASSERT_TRUE(connection.ok());
    // SQLite's TEXT affinity does not convert a blob, so the value stays binary in the column
    // although the column is declared as text.
    ASSERT_TRUE(connection.value().run_unlogged("INSERT INTO kv_pairs VALUES ('secret', X'0001fe7b')").ok());
  }
  EXPECT_EQ(names(run(config_for(server))), (std::vector<std::string>{"insert_secret", "insert_online", "mark_backend_done"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (Line{kWarn, kStartup, "stored secret is unreadable, generating new one"}));
  const std::optional<Secret> record = stored_secret();
  ASSERT_TRUE(record);
  // No make_account here, so every request is the task's: it goes straight to a new account,
  // without trying to authenticate with the unreadable record.
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/api/v1/new-user", "/api/v1/auth", "/api/v1/version"}));
}

// stored asks for an account to be made and saved before the run. failure_lines counts the failed
// exchanges that are logged, and record_made tells whether the store holds a record afterwards,
// old or new.
struct DeadlineCase {
  std::string name;
  bool stored;
  std::vector<std::pair<std::string, milliseconds>> delays;
  // The paths that were asked for; an exchange that would start past the deadline is never sent.
  std::vector<std::string> paths;
  size_t failure_lines;
  bool record_made;
};

// The exchanges share one deadline: past it the task ends offline, as if the server were down, whatever
// the client's own time-outs allow, and an answer that comes later is not used.
TEST_F(ConnectTask, TheExchangesShareOneDeadline) {
  const milliseconds deadline(1500);
  // The number in this text is the deadline above; change both together.
  const std::string late = "request failed: no reply from the server within 1500 ms";
  const milliseconds hang(60'000);
  // In the second row the account takes 900 ms, leaving 600 ms for a token that needs 900. That
  // failure and the version exchange, which is never sent, give two lines. In the third row the
  // stored record's failed authentication is silent, so its one line belongs to the unsent version
  // exchange.
  const std::vector<DeadlineCase> cases = {
      {"new account hangs", false, {{"/api/v1/new-user", hang}}, {"/api/v1/new-user"}, 1, false},
      // Each answer alone is in time, but the second one ends past the deadline.
      {"new account, then a late token", false, {{"/api/v1/new-user", milliseconds(900)}, {"/api/v1/auth", milliseconds(900)}},
       {"/api/v1/new-user", "/api/v1/auth"}, 2, true},
      {"stored record, authentication hangs", true, {{"/api/v1/auth", hang}}, {"/api/v1/auth"}, 1, true},
      {"stored record, version hangs", true, {{"/api/v1/version", hang}}, {"/api/v1/auth", "/api/v1/version"}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    {
      auto connection = kestrava::kvstore::kvstore_native::open_connection(store.path);
      ASSERT_TRUE(connection.ok());
      ASSERT_TRUE(connection.value().run_unlogged("DELETE FROM kv_pairs").ok());
    }
    std::optional<Secret> mine;
    if (c.stored) {
      mine = make_account(server);
      ASSERT_TRUE(store.set(st::secret_key, *mine).ok());
    }
    // Taken after make_account, so its request is not counted among those the task sent.
    const size_t requests_before = server.requests().size();
    for (const auto& [path, delay] : c.delays) server.set_fault(path, Fault{std::nullopt, std::nullopt, delay});
    // The client's own time-outs are far longer than the deadline.
    auto config = config_for(server);
    config.total_timeout = milliseconds(30'000);

    // run cannot be used here because it passes no deadline; the log is therefore captured and
    // read in place.
    platform::log::Capture capture({kStartup, kOrNone});
    const auto begin = std::chrono::steady_clock::now();
    const st::ConnectCommands commands = st::connect_backend_commands(store, config, deadline);
    const auto took = std::chrono::steady_clock::now() - begin;
    // The lower bound shows that the task really waited for the deadline instead of failing early.
    // The upper one, 2500 ms, lies far below both the 30 s client time-out and the 60 s hang, so
    // only the deadline can have ended the wait.
    EXPECT_GE(took, deadline);
    EXPECT_LT(took, deadline + milliseconds(1000));
    EXPECT_EQ(names(commands), (std::vector<std::string>{"mark_backend_done"}));

    std::vector<std::string> asked;
    for (size_t i = requests_before; i < server.requests().size(); ++i) asked.push_back(server.requests()[i].path);
    EXPECT_EQ(asked, c.paths);
    size_t failures = 0;
    for (const auto& l : capture.lines()) {
      if (l.target == kOrNone) {
        EXPECT_EQ(l.text, late);
        ++failures;
      }
    }
    EXPECT_EQ(failures, c.failure_lines);
    const std::optional<Secret> record = stored_secret();
    EXPECT_EQ(record.has_value(), c.record_made);
    if (mine) {
      EXPECT_EQ(record, mine);
    }
  }
}

// The game as built: with a server that never answers, the loading phase's wait for the back end ends
// after the built-in deadline of 10 s, although each exchange alone would be allowed 30 s.
TEST_F(ConnectTask, ASilentServerEndsTheWaitForTheBackEndWithinElevenSeconds) {
  TestServer server;
  // The account has to be made before the delays are set, or its own request would hang as well.
  ASSERT_TRUE(store.set(st::secret_key, make_account(server)).ok());
  for (const char* path : {"/api/v1/new-user", "/api/v1/auth", "/api/v1/version"}) {
    server.set_fault(path, Fault{std::nullopt, std::nullopt, milliseconds(60'000)});
  }
  kestrava::main::BuildOptions options;
  options.levels = {};
  // Only the address and the certificate file are replaced, so the built-in time-outs stay in
  // force and the test measures the deadline the game really uses.
  options.server = krclient::kr_http::built_in_server();
  options.server.base_url = server.base_url();
  options.server.ca_file = server.ca_file();
  platform::app::App app = kestrava::main::build_app(std::move(options));
  platform::app::World& w = app.world();
  const auto begin = std::chrono::steady_clock::now();
  // The 40 s cap ends the loop even if backend_done never comes, so the checks below fail instead
  // of the test hanging.
  while (!w.resource<kestrava::resources::Loading>().backend_done &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(40)) {
    app.update();
    std::this_thread::sleep_for(milliseconds(5));
  }
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_TRUE(w.resource<kestrava::resources::Loading>().backend_done);
  EXPECT_GE(took, st::connect_deadline);
  // One second beyond the 10 s deadline is left for start-up and for the frame that applies the
  // result.
  EXPECT_LT(took, std::chrono::seconds(11));
  EXPECT_EQ(w.resource<kestrava::resources::OnlineStatus>().value, 2);
}

}  // namespace
