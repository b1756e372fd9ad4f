// The loopback game server: routes, in-memory game state and scripted faults.
#include "tools/test_server/test_server.hpp"

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "gameplay_sim/messages/encoders/zel.hpp"
#include "krclient/messages.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "krclient/messages/encoders/zel.hpp"
#include "krclient/messages/value_type.hpp"

namespace kr_test_server {

namespace {

namespace msg = krclient::messages;
namespace json = krclient::messages::encoders::json;
namespace zel = krclient::messages::encoders::zel;
namespace common = gameplay_sim::messages::zel;
using msg::MessageValue;
using msg::ValueType;

// Neighbours shown on each side of a player in the rank overview; top_rows caps the top list.
constexpr size_t above_below = 2;
constexpr size_t top_rows = 50;

ValueType t(const char* name) { return ValueType(name); }
// A type with one argument: t("list", "user-rank") is a list whose elements are user-rank.
ValueType t(const char* name, const char* arg) { return ValueType(name, {ValueType(arg)}); }

// Wraps a successful result as the "ok" case of result(type, err), with the payload under "value".
// `type` has to describe `value`, since both go into the encoded text separately.
std::string ok_text(MessageValue value, const ValueType& type) {
  std::map<std::string, MessageValue, std::less<>> props;
  props.emplace("value", std::move(value));
  return json::encode_value(
      common::variant_value("ok", ValueType("some", {type}), std::move(props), ValueType("result", {type, t("err")})));
}

// The success side of the result type is fixed to str here, whichever route fails, so an error for
// a submission carries result(str, err) too.
std::string err_text(const msg::Err& err) {
  std::map<std::string, MessageValue, std::less<>> props;
  props.emplace("value", msg::to_message_value(err));
  return json::encode_value(common::variant_value("err", ValueType("some", {t("err")}), std::move(props),
                                                  ValueType("result", {t("str"), t("err")})));
}

template <class Read>
auto decode_body(const std::string& body, ValueType root, Read&& read) {
  return common::decode_context(msg::value_type::context_from_text(body, std::move(root)), read);
}

// The braces fill the struct by position, so the reads must stay in the member order of
// msg::Solution.
msg::Solution read_solution(const MessageValue& v) {
  const auto& r = common::expect_record(v);
  return msg::Solution{common::decode_str(common::property(r, "level")),
                       common::decode_str(common::property(r, "norm-script")),
                       common::decode_int(common::property(r, "tick-count"))};
}

// The session token travels in the body beside the actual request, so the nested record goes
// through read_solution().
msg::Authed<msg::Solution> read_authed(const MessageValue& v) {
  const auto& r = common::expect_record(v);
  return msg::Authed<msg::Solution>{common::decode_str(common::property(r, "token")),
                                    read_solution(common::property(r, "request"))};
}

msg::RankArgs read_rank_args(const MessageValue& v) {
  const auto& r = common::expect_record(v);
  return msg::RankArgs{common::decode_str(common::property(r, "level")), common::decode_str(common::property(r, "user"))};
}

void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

// Status 400 is for a body that does not decode. Game-level refusals, such as an unknown solution,
// go out with status 200 and an err body instead.
void bad_request(httplib::Response& res) { reply(res, 400, err_text(msg::Err::message("bad request"))); }

}  // namespace

// The order matters: the certificate files must exist before SSLServer loads them, the routes are
// in place before requests are served, and binding comes before the thread starts so that port_ is
// known and a bind failure can be thrown from here.
TestServer::TestServer(Options options) : options_(std::move(options)) {
  const Pki pki = make_pki(options_.subject_alt_name);
  ca_file_ = dir_.write("ca.pem", pki.ca_cert_pem);
  const std::string cert = dir_.write("server.pem", pki.cert_pem);
  const std::string key = dir_.write("server.key", pki.key_pem);
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("test server: TLS setup failed");
  install_routes();
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] {
    // This call blocks until the server stops, which is why it has its own thread. The flag set
    // after it tells a failed start from a slow one; without it the wait below would never end
    // after a failure.
    server_->listen_after_bind();
    listen_ended_ = true;
  });
  // stop() only takes effect on a running server, so the destructor must not come before this.
  while (!server_->is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (listen_ended_) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread ends the process, so the thread is joined first.
    thread_.join();
    throw std::runtime_error("test server: listening failed");
  }
}

TestServer::~TestServer() {
  {
    // Setting the flag under the mutex means that a delayed handler cannot check it, miss the
    // change and then sleep through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Delayed handlers are woken before the server stops; otherwise the join would have to sit out
  // their remaining delay.
  stop_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

// The fault is stored under the route's path, replaces an earlier one for that path and applies to
// every later request until it is replaced or cleared. A request that has already copied its fault
// keeps that copy.
void TestServer::set_fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = std::move(fault);
}

void TestServer::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> TestServer::requests() const {
  // The return value is a copy made under the lock, so a test can walk through it while handlers
  // append further requests.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string TestServer::random_hex(size_t bytes) const {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("RAND_bytes");
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0xAF becomes "af", and 16 bytes become 32
  // characters.
  for (unsigned char b : raw) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

// Takes no lock itself: it reads best_ and relies on the caller holding mutex_, as the route logic
// does. The rows are copies, so sorting leaves best_ untouched, and an unknown level gives an
// empty list.
std::vector<TestServer::Entry> TestServer::leaderboard(const std::string& level) const {
  std::vector<Entry> rows;
  auto it = best_.find(level);
  if (it == best_.end()) return rows;
  for (const auto& [user, entry] : it->second) rows.push_back(entry);
  // Fewest ticks come first, and on a tie the earlier submission stays ahead. Ticks 120 with order
  // 7, 100 with order 9 and 120 with order 5 sort as orders 9, 5, 7.
  std::sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
    return a.tick_count != b.tick_count ? a.tick_count < b.tick_count : a.order < b.order;
  });
  return rows;
}

void TestServer::install_routes() {
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Every route records its request, applies the path's fault and otherwise runs the game logic
  // under the state lock.
  auto route = [this](const std::string& path, Handler logic) {
    // The path and the logic are captured by value because the handler lives on in the server
    // after install_routes() has returned.
    return [this, path, logic = std::move(logic)](const httplib::Request& req, httplib::Response& res) {
      Fault fault;
      {
        // The lock covers only the recording and the copy of the fault. It is released before any
        // delay so that other requests are still served meanwhile. Recording comes first, so
        // requests that are dropped or refused below show up in requests() as well.
        std::lock_guard lock(mutex_);
        RecordedRequest rec{req.method, req.path, req.body, {}};
        // Headers are copied pair by pair, so a name sent twice gives two entries.
        for (const auto& [name, value] : req.headers) rec.headers.emplace_back(name, value);
        requests_.push_back(std::move(rec));
        if (auto it = faults_.find(path); it != faults_.end()) fault = it->second;
      }
      if (fault.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // The wait releases the mutex while it sleeps. The predicate keeps a spurious wake-up from
        // cutting the delay short and lets shutdown end it early.
        stop_cv_.wait_for(lock, fault.delay, [this] { return stopping_; });
      }
      // The response announces 1024 bytes, but its provider fails on the first call, so the client
      // gets no complete body.
      if (fault.drop) {
        res.set_content_provider(
            1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      // Either half is enough to replace the game logic, and the other takes its default: status
      // 503 alone gives 503 with an empty body, a body alone goes out with 200. A fault with only
      // a delay falls through to the normal handling.
      if (fault.status || fault.body) {
        reply(res, fault.status.value_or(200), fault.body.value_or(""));
        return;
      }
      // The comparison is exact, so "application/json; charset=utf-8" is refused, and so is a
      // header sent twice. GET requests skip the test.
      if (req.method == "POST" && (req.get_header_value_count("Content-Type") != 1 ||
                                   req.get_header_value("Content-Type") != "application/json")) {
        reply(res, 415, err_text(msg::Err::message("expecting one Content-Type: application/json")));
        return;
      }
      // Held for the whole of `logic`, so each request sees and changes the game state as one
      // step. The route bodies below must therefore not lock mutex_ again.
      std::lock_guard lock(mutex_);
      logic(req, res);
    };
  };

  // The path appears twice in each registration: the first is what the server matches, the second
  // is the key for faults_. They have to agree or a fault set for the route never applies.
  server_->Get("/api/v1/version", route("/api/v1/version", [this](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, ok_text(msg::to_message_value(options_.api_version), t("str")));
  }));

  server_->Get("/api/v1/new-user", route("/api/v1/new-user", [this](const httplib::Request&, httplib::Response& res) {
    // Accounts and solutions draw from the same counter, so a new user followed by a submission
    // gives "player-1" and "solution-2".
    msg::Secret secret{"player-" + std::to_string(++counter_), random_hex(16)};
    accounts_[secret.id] = secret.password;
    reply(res, 200, ok_text(msg::to_message_value(secret), t("secret")));
  }));

  server_->Post("/api/v1/auth", route("/api/v1/auth", [this](const httplib::Request& req, httplib::Response& res) {
    const auto secret = json::decode_secret(req.body);
    if (!secret) return bad_request(res);
    auto it = accounts_.find(secret->id);
    // An unknown id and a wrong password get the same answer.
    if (it == accounts_.end() || it->second != secret->password) {
      return reply(res, 200, err_text(msg::Err::unauthorized()));
    }
    const std::string token = random_hex(16);
    // A login adds a token without touching earlier ones, so one player can hold several sessions
    // at once.
    sessions_[token] = secret->id;
    reply(res, 200, ok_text(msg::to_message_value(token), t("str")));
  }));

  server_->Post("/api/v1/script", route("/api/v1/script", [this](const httplib::Request& req, httplib::Response& res) {
    // The body is a bare encoded string, the solution id, not a record.
    const auto id = decode_body(req.body, t("str"), common::decode_str);
    if (!id) return bad_request(res);
    auto it = solutions_.find(*id);
    if (it == solutions_.end()) return reply(res, 200, err_text(msg::Err::message("unknown solution")));
    reply(res, 200, ok_text(msg::to_message_value(it->second.norm_script), t("str")));
  }));

  server_->Post("/api/v1/submit-solution",
                route("/api/v1/submit-solution", [this](const httplib::Request& req, httplib::Response& res) {
                  const auto authed = decode_body(req.body, ValueType("authed", {t("solution")}), read_authed);
                  if (!authed) return bad_request(res);
                  // The session is looked up before the solution is examined, so an invalid
                  // solution with an unknown token is answered as unauthorized. The token also
                  // decides the user; the request itself names none.
                  auto session = sessions_.find(authed->token);
                  if (session == sessions_.end()) return reply(res, 200, err_text(msg::Err::unauthorized()));
                  const msg::Solution& s = authed->request;
                  // Only the form is checked: at least one tick and a script starting with '!'.
                  // The script is not run, and the tick count is used as sent.
                  if (s.tick_count < 1 || s.norm_script.empty() || s.norm_script[0] != '!') {
                    return reply(res, 200, err_text(msg::Err::message("invalid solution")));
                  }
                  const std::string& user = session->second;
                  const ValueType type = t("option", "solution-submit-result");
                  // The board is rebuilt from best_ on every call, so the same lambda gives the
                  // rank before and after the new entry is stored. Ranks start at 1, and a user
                  // without an entry has none.
                  auto rank_of = [this, &s, &user]() -> std::optional<int64_t> {
                    const auto rows = leaderboard(s.level);
                    for (size_t i = 0; i < rows.size(); ++i) {
                      if (rows[i].user == user) return static_cast<int64_t>(i + 1);
                    }
                    return std::nullopt;
                  };
                  // Creates the level's table on its first submission.
                  auto& level = best_[s.level];
                  auto previous = level.find(user);
                  // An equal count is no improvement: after 100 ticks another 100 gets the empty
                  // option and keeps the old entry with its place in ties, while 99 goes on.
                  if (previous != level.end() && previous->second.tick_count <= s.tick_count) {
                    // Not a personal best: nothing to report.
                    return reply(res, 200, ok_text(common::option_to_message_value(std::optional<msg::SolutionSubmitResult>(),
                                                                                   t("solution-submit-result"),
                                                                                   [](const auto& v) { return msg::to_message_value(v); }),
                                                   type));
                  }
                  // Has to be read before the entry is overwritten below, or both ranks would be
                  // the same.
                  const std::optional<int64_t> old_rank = rank_of();
                  const std::string id = "solution-" + std::to_string(++counter_);
                  solutions_[id] = StoredSolution{s.level, user, s.norm_script, s.tick_count};
                  // Replaces the user's earlier entry for the level, while the earlier solution
                  // stays in solutions_ under its own id. The counter value doubles as the
                  // tie-breaker in leaderboard().
                  level[user] = Entry{user, s.tick_count, id, counter_};
                  const int64_t rank = rank_of().value_or(0);
                  // The second value is true for a first entry or a smaller rank number: moving
                  // from 3 to 2 gives true, staying at 2 gives false.
                  const msg::SolutionSubmitResult result{true, !old_rank || rank < *old_rank, rank};
                  reply(res, 200, ok_text(common::option_to_message_value(std::optional(result), t("solution-submit-result"),
                                                                          [](const auto& v) { return msg::to_message_value(v); }),
                                          type));
                }));

  server_->Post("/api/v1/leaderboard/top",
                route("/api/v1/leaderboard/top", [this](const httplib::Request& req, httplib::Response& res) {
                  const auto level = decode_body(req.body, t("str"), common::decode_str);
                  if (!level) return bad_request(res);
                  std::vector<msg::UserRank> rows;
                  const auto board = leaderboard(*level);
                  // A board of 120 rows is cut to ranks 1 to 50, and a shorter one is returned
                  // whole.
                  for (size_t i = 0; i < board.size() && i < top_rows; ++i) {
                    rows.push_back({board[i].user, board[i].tick_count, static_cast<int64_t>(i + 1), board[i].solution});
                  }
                  reply(res, 200, ok_text(common::list_to_message_value(rows, t("user-rank"), [](const auto& r) {
                                            return msg::to_message_value(r);
                                          }),
                                          t("list", "user-rank")));
                }));

  server_->Post("/api/v1/leaderboard/overview/rank",
                route("/api/v1/leaderboard/overview/rank", [this](const httplib::Request& req, httplib::Response& res) {
                  const auto args = decode_body(req.body, t("rank-args"), read_rank_args);
                  if (!args) return bad_request(res);
                  const auto board = leaderboard(args->level);
                  std::optional<msg::UserRankOverview> overview;
                  for (size_t i = 0; i < board.size(); ++i) {
                    // best_ holds one entry per user and level, so at most one row gets past this
                    // test.
                    if (board[i].user != args->user) continue;
                    auto row = [&board](size_t k) {
                      return msg::UserRank{board[k].user, board[k].tick_count, static_cast<int64_t>(k + 1),
                                           board[k].solution};
                    };
                    msg::UserRankOverview o;
                    o.user_rank = msg::Rank{board[i].tick_count, static_cast<int64_t>(i + 1), board[i].solution};
                    // The comparison keeps the unsigned subtraction from wrapping near the top:
                    // index 1 starts at 0, index 5 starts at 3. The rows stay in board order, best
                    // first.
                    for (size_t k = i > above_below ? i - above_below : 0; k < i; ++k) o.above.push_back(row(k));
                    // Stops at the end of the board: with 10 rows and index 8 only row 9 is added.
                    for (size_t k = i + 1; k < board.size() && k <= i + above_below; ++k) o.below.push_back(row(k));
                    overview = std::move(o);
                  }
                  // A user without an entry on the level gets a successful reply holding an empty
                  // option, not an error.
                  reply(res, 200, ok_text(common::option_to_message_value(overview, t("user-rank-overview"), [](const auto& o) {
                                            return msg::to_message_value(o);
                                          }),
                                          t("option", "user-rank-overview")));
                }));

  server_->Post("/api/v1/leaderboard/overview/ranks",
                route("/api/v1/leaderboard/overview/ranks", [this](const httplib::Request& req, httplib::Response& res) {
                  const auto user = decode_body(req.body, t("str"), common::decode_str);
                  if (!user) return bad_request(res);
                  std::vector<msg::LevelRank> rows;
                  // Each level's board is rebuilt to find the user's place in it. Levels the user
                  // has not solved add no row, so an unknown user gets an empty list.
                  for (const auto& [level, users] : best_) {
                    const auto board = leaderboard(level);
                    for (size_t i = 0; i < board.size(); ++i) {
                      if (board[i].user == *user) {
                        rows.push_back({level, board[i].tick_count, static_cast<int64_t>(i + 1), board[i].solution});
                      }
                    }
                  }
                  reply(res, 200, ok_text(common::list_to_message_value(rows, t("level-rank"), [](const auto& r) {
                                            return msg::to_message_value(r);
                                          }),
                                          t("list", "level-rank")));
                }));
}

}  // namespace kr_test_server
