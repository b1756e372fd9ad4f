// The request pipe and the eight endpoints against the loopback HTTPS server: what goes on the wire,
// what comes back, and every way an exchange can fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <tuple>

#include "krclient/client/v1/leaderboard/overview/pipe_rank.hpp"
#include "krclient/client/v1/leaderboard/overview/pipe_ranks.hpp"
#include "krclient/client/v1/leaderboard/pipe_top.hpp"
#include "krclient/client/v1/pipe_auth.hpp"
#include "krclient/client/v1/pipe_new_user.hpp"
#include "krclient/client/v1/pipe_script.hpp"
#include "krclient/client/v1/pipe_submit_solution.hpp"
#include "krclient/client/v1/pipe_version.hpp"
#include "krclient/kr_http.hpp"
#include "tools/test_server/raw_capture.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

using namespace krclient;
using namespace krclient::client::v1;
using messages::Authed;
using messages::Err;
using messages::RankArgs;
using messages::Secret;
using messages::Solution;
using std::chrono::milliseconds;

const std::string level_a = "0y2eiDKGcm39Dr2u5rz5Bt";
const std::string level_b = "5GmYypClzGsYQcCiL3zSR2";

// Shorter than the built-in time-outs, yet roomy for a loaded machine running the sanitizers.
kr_http::ServerConfig config_for(std::string base_url, std::string ca_file) {
  return kr_http::ServerConfig{std::move(base_url), std::move(ca_file), milliseconds(5000), milliseconds(10'000)};
}

// Address and CA file come from the same server, which is what lets the certificate check succeed.
// The certificate test mixes them on purpose.
kr_http::ServerConfig config_for(const kr_test_server::TestServer& server) {
  return config_for(server.base_url(), server.ca_file());
}

// Waits for the outcome and unwraps the reply. Anything else records a test failure with its text
// and yields an empty T, so the test runs on. It has to be EXPECT here, because ASSERT needs a
// function that returns void.
template <class T>
T reply_of(kr_http::Pending<T> pending) {
  auto outcome = pending.wait();
  EXPECT_TRUE(outcome.is_reply()) << (outcome.is_failure() ? outcome.failure_text()
                                      : outcome.is_server_error() ? messages::debug_string(outcome.server_error_value())
                                                                  : "");
  return outcome.is_reply() ? outcome.reply_value() : T{};
}

TEST(BuiltInServerTest, IsAnHttpsOriginWithTheUsualTimeOuts) {
  const auto server = kr_http::built_in_server();
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(server.base_url.rfind("https://", 0), 0u);
  // The request paths begin with a slash of their own, as the request lines in the wire test show.
  EXPECT_NE(server.base_url.back(), '/');
  EXPECT_EQ(server.connect_timeout, milliseconds(10'000));
  EXPECT_EQ(server.total_timeout, milliseconds(30'000));
}

// One endpoint call and the exact bytes it should produce. The call waits for its outcome but
// drops it, since only the request matters here.
struct WireCase {
  std::string name;
  std::function<void(const kr_http::ServerConfig&)> call;
  std::string request_line;
  std::string body;  // empty: a GET without body
};

TEST(PipeWireTest, EachEndpointSendsItsMethodPathHeadersAndBodyBytes) {
  // Object keys go out in alphabetical order, not in the order of the struct: the submit body has
  // "request" before "token", though Authed declares the token first. A plain string argument is
  // sent as a JSON string, quotes included.
  const Solution solution{level_a, "!a120b35ab40", 195};
  const std::vector<WireCase> cases = {
      {"version", [](const auto& c) { pipe_version(c).wait(); }, "GET /api/v1/version HTTP/1.1", ""},
      {"new-user", [](const auto& c) { pipe_new_user(c).wait(); }, "GET /api/v1/new-user HTTP/1.1", ""},
      {"auth", [](const auto& c) { pipe_auth(Secret{"player-1", "pw"}, c).wait(); }, "POST /api/v1/auth HTTP/1.1",
       R"({"id":"player-1","password":"pw"})"},
      {"script", [](const auto& c) { pipe_script("solution-7", c).wait(); }, "POST /api/v1/script HTTP/1.1",
       R"("solution-7")"},
      {"submit", [&](const auto& c) { pipe_submit_solution(Authed<Solution>{"tok", solution}, c).wait(); },
       "POST /api/v1/submit-solution HTTP/1.1",
       R"({"request":{"level":"0y2eiDKGcm39Dr2u5rz5Bt","norm-script":"!a120b35ab40","tick-count":195},"token":"tok"})"},
      {"top", [](const auto& c) { leaderboard::pipe_top(level_a, c).wait(); }, "POST /api/v1/leaderboard/top HTTP/1.1",
       R"("0y2eiDKGcm39Dr2u5rz5Bt")"},
      {"rank", [](const auto& c) { leaderboard::overview::pipe_rank(RankArgs{level_a, "player-1"}, c).wait(); },
       "POST /api/v1/leaderboard/overview/rank HTTP/1.1", R"({"level":"0y2eiDKGcm39Dr2u5rz5Bt","user":"player-1"})"},
      {"ranks", [](const auto& c) { leaderboard::overview::pipe_ranks("player-1", c).wait(); },
       "POST /api/v1/leaderboard/overview/ranks HTTP/1.1", R"("player-1")"},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case, so the recorded request can only come from this call.
    kr_test_server::RawCapture capture;
    c.call(config_for(capture.base_url(), capture.ca_file()));
    const auto raw = capture.wait_request();
    ASSERT_TRUE(raw.has_value());
    const std::string port = capture.base_url().substr(capture.base_url().rfind(':') + 1);
    // The comparison covers the whole request, so an additional header, such as a User-Agent, or a
    // changed header order fails the test.
    std::string expected = c.request_line + "\r\nHost: 127.0.0.1:" + port + "\r\nAccept: */*\r\n";
    // A GET ends with the blank line right after Accept and announces no content.
    if (c.body.empty()) {
      expected += "\r\n";
    } else {
      // The length counts the JSON quotes: "player-1" is 8 characters and 10 bytes of body.
      expected += "Content-Type: application/json\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    }
    EXPECT_EQ(*raw, expected);
  }
}

// The steps build on each other: the accounts give the tokens, the tokens allow the submits, and
// the submits fill the boards that the later queries read. Changing a tick count or the order
// changes the expected ranks.
TEST(PipeLoopbackTest, AGameRoundTripThroughEveryEndpoint) {
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  EXPECT_EQ(reply_of(pipe_version(c)), "2.2408.0200");

  const Secret one = reply_of(pipe_new_user(c));
  const Secret two = reply_of(pipe_new_user(c));
  EXPECT_NE(one.id, two.id);
  const std::string token_one = reply_of(pipe_auth(one, c));
  const std::string token_two = reply_of(pipe_auth(two, c));

  // The script text contains the tick count, so a script fetched later tells which run it belongs
  // to.
  auto submit = [&](const std::string& token, const std::string& level, int64_t ticks) {
    return reply_of(pipe_submit_solution(Authed<Solution>{token, Solution{level, "!ab" + std::to_string(ticks), ticks}}, c));
  };
  // The expected fields are new_pb, new_rank and rank. The first run on an empty board is both a
  // best and a new rank.
  EXPECT_EQ(submit(token_one, level_a, 195), (messages::SolutionSubmitResult{true, true, 1}));
  // 180 ticks beat 195, so the second player takes rank 1 and the first drops to rank 2.
  EXPECT_EQ(submit(token_two, level_a, 180), (messages::SolutionSubmitResult{true, true, 1}));
  EXPECT_EQ(submit(token_one, level_a, 200), std::nullopt);  // not a personal best
  // 190 beats the player's own 195 but not the other's 180: a personal best that leaves the rank
  // at 2, hence new_rank is false.
  EXPECT_EQ(submit(token_one, level_a, 190), (messages::SolutionSubmitResult{true, false, 2}));
  // Boards are kept per level, so 300 ticks are enough for rank 1 here.
  EXPECT_EQ(submit(token_one, level_b, 300), (messages::SolutionSubmitResult{true, true, 1}));

  const auto top = reply_of(leaderboard::pipe_top(level_a, c));
  // ASSERT stops the test here, as the lines below index both entries.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].user, two.id);
  EXPECT_EQ(top[0].tick_count, 180);
  EXPECT_EQ(top[1].user, one.id);
  EXPECT_EQ(top[1].rank, 2);
  ASSERT_TRUE(top[1].solution.has_value());
  // The board entry holds an id, which pipe_script exchanges for the script. "!ab190" shows that
  // the improved run replaced 195 and that the rejected 200 did not.
  EXPECT_EQ(reply_of(pipe_script(*top[1].solution, c)), "!ab190");

  const auto overview = reply_of(leaderboard::overview::pipe_rank(RankArgs{level_a, one.id}, c));
  ASSERT_TRUE(overview.has_value());
  EXPECT_EQ(overview->user_rank.rank, 2);
  // The neighbour in the overview equals the whole first entry of the top list, solution id
  // included.
  EXPECT_EQ(overview->above, std::vector<messages::UserRank>{top[0]});
  EXPECT_TRUE(overview->below.empty());
  // The second player has no run on this level. That is a reply holding nullopt, not a server
  // error.
  EXPECT_EQ(reply_of(leaderboard::overview::pipe_rank(RankArgs{level_b, two.id}, c)), std::nullopt);

  const auto ranks = reply_of(leaderboard::overview::pipe_ranks(one.id, c));
  ASSERT_EQ(ranks.size(), 2u);
  EXPECT_EQ(ranks[0].level, level_a);
  EXPECT_EQ(ranks[0].rank, 2);
  EXPECT_EQ(ranks[1].level, level_b);
  // An unknown user likewise gets an empty list as a normal reply.
  EXPECT_TRUE(reply_of(leaderboard::overview::pipe_ranks("nobody", c)).empty());
}

// Server errors arrive with a success status and must stay apart from failures: first unknown
// credentials, then an unknown solution id, then an unknown token.
TEST(PipeLoopbackTest, ServerErrorsComeBackAsTypedErrors) {
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  auto auth = pipe_auth(Secret{"player-404", "wrong"}, c).wait();
  ASSERT_TRUE(auth.is_server_error());
  EXPECT_EQ(auth.server_error_value(), Err::unauthorized());
  auto script = pipe_script("solution-0", c).wait();
  ASSERT_TRUE(script.is_server_error());
  EXPECT_EQ(script.server_error_value(), Err::message("unknown solution"));
  auto submit = pipe_submit_solution(Authed<Solution>{"no-token", Solution{level_a, "!a10", 10}}, c).wait();
  // Compares the complete outcome; decltype saves spelling out its type with the optional submit
  // result inside.
  EXPECT_EQ(submit, decltype(submit)::server_error(Err::unauthorized()));
}

// Feeds fixed JSON bodies to the client, so the decoding of each endpoint is checked without the
// test server's game logic.
TEST(PipeLoopbackTest, EveryReplyExampleArrivesAsItsTypedValue) {
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  auto serve = [&server](std::string_view path, std::string body) {
    // The fields are status, body, delay and whether to drop the connection. Setting a path again
    // replaces its earlier answer, which the submit and rank endpoints below make use of.
    server.set_fault(std::string(path), {200, std::move(body), {}, false});
  };
  // The initializers follow the struct (user, tick count, rank, solution), while the JSON below
  // has its keys in alphabetical order; fields are matched by name.
  const messages::UserRank two{"player-2", 180, 1, "solution-7"};
  const messages::UserRank one{"player-1", 195, 2, std::nullopt};

  serve(pipe_version_path, R"({"_t":"ok","value":"2.2408.0200"})");
  EXPECT_EQ(reply_of(pipe_version(c)), "2.2408.0200");
  serve(pipe_new_user_path, R"({"_t":"ok","value":{"id":"player-1","password":"pw"}})");
  EXPECT_EQ(reply_of(pipe_new_user(c)), (Secret{"player-1", "pw"}));
  serve(pipe_auth_path, R"({"_t":"ok","value":"token-1"})");
  EXPECT_EQ(reply_of(pipe_auth(Secret{"player-1", "pw"}, c)), "token-1");
  serve(pipe_script_path, R"({"_t":"ok","value":"!a120b35ab40"})");
  EXPECT_EQ(reply_of(pipe_script("solution-7", c)), "!a120b35ab40");
  const Authed<Solution> run{"token-1", Solution{level_a, "!a120b35ab40", 195}};
  serve(pipe_submit_solution_path, R"({"_t":"ok","value":{"new-pb":true,"new-rank":false,"rank":4}})");
  EXPECT_EQ(reply_of(pipe_submit_solution(run, c)), (messages::SolutionSubmitResult{true, false, 4}));
  // The same endpoint with null: the run was accepted as a request but brought no result, so the
  // optional is empty.
  serve(pipe_submit_solution_path, R"({"_t":"ok","value":null})");
  EXPECT_EQ(reply_of(pipe_submit_solution(run, c)), std::nullopt);
  serve(leaderboard::pipe_top_path,
        R"({"_t":"ok","value":[{"rank":1,"solution":"solution-7","tick-count":180,"user":"player-2"},{"rank":2,"solution":null,"tick-count":195,"user":"player-1"}]})");
  EXPECT_EQ(reply_of(leaderboard::pipe_top(level_a, c)), (std::vector<messages::UserRank>{two, one}));
  serve(leaderboard::overview::pipe_rank_path,
        R"({"_t":"ok","value":{"above":[{"rank":1,"solution":"solution-7","tick-count":180,"user":"player-2"}],"below":[],"user-rank":{"rank":2,"solution":null,"tick-count":195}}})");
  EXPECT_EQ(reply_of(leaderboard::overview::pipe_rank(RankArgs{level_a, "player-1"}, c)),
            (messages::UserRankOverview{{195, 2, std::nullopt}, {two}, {}}));
  serve(leaderboard::overview::pipe_rank_path, R"({"_t":"ok","value":null})");
  EXPECT_EQ(reply_of(leaderboard::overview::pipe_rank(RankArgs{level_a, "player-1"}, c)), std::nullopt);
  serve(leaderboard::overview::pipe_ranks_path,
        R"({"_t":"ok","value":[{"level":"0y2eiDKGcm39Dr2u5rz5Bt","rank":2,"solution":null,"tick-count":195}]})");
  EXPECT_EQ(reply_of(leaderboard::overview::pipe_ranks("player-1", c)),
            (std::vector<messages::LevelRank>{{level_a, 195, 2, std::nullopt}}));
  // Two tags are nested: the outer "err" selects the error side of the result, the inner "message"
  // the kind of error.
  serve(leaderboard::overview::pipe_ranks_path, R"({"_t":"err","value":{"_t":"message","value":"busy"}})");
  // Uses wait() directly, because reply_of would count a server error as a test failure.
  EXPECT_EQ(leaderboard::overview::pipe_ranks("player-1", c).wait(),
            kr_http::Outcome<std::vector<messages::LevelRank>>::server_error(Err::message("busy")));
}

// One scripted answer of the version endpoint and the outcome it must lead to.
struct FaultCase {
  const char* name;
  int status;
  const char* body;     // nullptr: no body
  const char* failure;  // nullptr: expect the server error Unauthorized instead
};

// The status is judged before the body: a well-formed error under 401 or 404, and even an ok body
// under 500, give the not-ok text. With 200 or 204, a body that is missing, broken, followed by
// more text or of the wrong shape gives the decoding text.
TEST(PipeLoopbackTest, ScriptedFaultsGiveTheirOutcomes) {
  const char* unauthorized = R"({"_t":"err","value":{"_t":"unauthorized"}})";
  // Both texts are used as C strings from here on, so they have to be NUL-terminated.
  const char* not_ok = kr_http::not_ok_text.data();
  const char* undecodable = kr_http::decode_failed_text.data();
  const FaultCase cases[] = {
      {"200 err", 200, unauthorized, nullptr},
      {"401 err", 401, unauthorized, not_ok},
      {"404 err", 404, unauthorized, not_ok},
      {"500 ok body", 500, R"({"_t":"ok","value":"1"})", not_ok},
      {"empty 200", 200, "", undecodable},
      {"204", 204, nullptr, undecodable},
      {"bad json", 200, R"({"_t":"ok","value":)", undecodable},
      {"trailing", 200, R"({"_t":"ok","value":"1"}x)", undecodable},
      {"wrong shape", 200, R"({"_t":"ok","value":1})", undecodable},
      {"no value", 200, R"({"_t":"ok"})", undecodable},
  };
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  for (const FaultCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    kr_test_server::Fault fault;
    fault.status = fc.status;
    // A null body leaves the field unset, which keeps the 204 case apart from the empty string of
    // the "empty 200" case.
    if (fc.body != nullptr) fault.body = fc.body;
    server.set_fault(std::string(pipe_version_path), fault);
    const auto outcome = pipe_version(c).wait();
    // Only the "200 err" row has no failure text; its body must decode to the typed error.
    if (fc.failure == nullptr) {
      EXPECT_EQ(outcome, kr_http::Outcome<std::string>::server_error(Err::unauthorized()));
    } else {
      EXPECT_EQ(outcome, kr_http::Outcome<std::string>::failure(fc.failure));
    }
  }
}

// A redirect (or any other status outside 2xx) is no answer of the endpoint, whatever its body says; the
// failure names the status.
TEST(PipeLoopbackTest, OnlyASuccessStatusCarriesAReply) {
  const std::string ok_body = R"({"_t":"ok","value":"1"})";
  const std::string unauthorized = R"({"_t":"err","value":{"_t":"unauthorized"}})";
  // 299 and 300 sit on the two sides of the limit: the first is still decoded, the second fails
  // although its body is a valid ok reply.
  const std::vector<std::tuple<int, std::string, kr_http::Outcome<std::string>>> cases = {
      {201, ok_body, kr_http::Outcome<std::string>::reply("1")},
      {299, unauthorized, kr_http::Outcome<std::string>::server_error(Err::unauthorized())},
      {300, ok_body, kr_http::Outcome<std::string>::failure("krapi response is not ok: status 300")},
      {301, ok_body, kr_http::Outcome<std::string>::failure("krapi response is not ok: status 301")},
      {302, unauthorized, kr_http::Outcome<std::string>::failure("krapi response is not ok: status 302")},
      {307, ok_body, kr_http::Outcome<std::string>::failure("krapi response is not ok: status 307")},
      {399, ok_body, kr_http::Outcome<std::string>::failure("krapi response is not ok: status 399")},
  };
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  for (const auto& [status, body, expected] : cases) {
    SCOPED_TRACE(status);
    // Delay and dropping keep their defaults.
    server.set_fault(std::string(pipe_version_path), kr_test_server::Fault{status, body});
    EXPECT_EQ(pipe_version(c).wait(), expected);
  }
}

// A transport failure carries the client's own text, which is neither of the pipe's texts.
void expect_transport_failure(const kr_http::Outcome<std::string>& outcome, const std::string& fragment) {
  // ASSERT leaves only this helper, not the calling test; it guards the failure_text() calls
  // below.
  ASSERT_TRUE(outcome.is_failure());
  EXPECT_NE(outcome.failure_text(), kr_http::not_ok_text);
  EXPECT_NE(outcome.failure_text(), kr_http::decode_failed_text);
  // Only a fragment is compared, so the rest of the message may vary; the full text is printed on
  // a mismatch.
  EXPECT_NE(outcome.failure_text().find(fragment), std::string::npos) << outcome.failure_text();
}

TEST(PipeTransportTest, DroppedConnectionFails) {
  kr_test_server::TestServer server;
  // No status and no body, only the drop flag: the connection ends without an answer.
  server.set_fault(std::string(pipe_version_path), {std::nullopt, std::nullopt, {}, true});
  expect_transport_failure(pipe_version(config_for(server)).wait(), "transfer closed");
}

TEST(PipeTransportTest, AHangEndsAtTheTimeOut) {
  kr_test_server::TestServer server;
  // The server holds its answer for 60 seconds, far beyond the client's limit, so only the
  // time-out can end the request.
  server.set_fault(std::string(pipe_version_path), {std::nullopt, std::nullopt, milliseconds(60'000), false});
  auto c = config_for(server);
  c.total_timeout = milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  // Without its first letter the fragment matches both "Timed out" and "timed out".
  expect_transport_failure(pipe_version(c).wait(), "imed out");
  // The limit is 1.5 seconds; 10 leaves slack for a slow machine and is still well below the
  // 60-second hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(PipeTransportTest, RefusedConnectionFails) {
  // A port that was free a moment ago and has nobody listening.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves the port at 0, which asks the system to choose a free one on bind.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Reads back the port that bind chose. The socket never listens and is closed before the
  // request.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  kr_test_server::TestServer trusted;  // only for a CA file
  // sin_port is in network byte order, so it is converted before it goes into the URL.
  const auto c = config_for("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), trusted.ca_file());
  expect_transport_failure(pipe_version(c).wait(), "Couldn't connect");
}

// Three ways for the certificate check to fail: a CA from another server, no CA file at all, and a
// certificate for another name.
TEST(PipeTransportTest, UntrustedOrMisnamedCertificatesAreRefused) {
  kr_test_server::TestServer server;
  kr_test_server::TestServer other;
  // Signed by a CA the client does not trust.
  expect_transport_failure(pipe_version(config_for(server.base_url(), other.ca_file())).wait(), "SSL certificate problem");
  // The system store knows nothing of the test CA either.
  expect_transport_failure(pipe_version(config_for(server.base_url(), "")).wait(), "SSL certificate problem");
  // Trusted CA, but the certificate names another host.
  kr_test_server::TestServer misnamed(kr_test_server::Options{"2.2408.0200", "DNS:localhost"});
  expect_transport_failure(pipe_version(config_for(misnamed)).wait(), "subject name");
  // The handshake fails before a request is sent, so neither server has recorded one.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(misnamed.requests().empty());
}

TEST(PipeTransportTest, PlainHttpIsNeverSpoken) {
  kr_test_server::TestServer server;
  // The port and CA file are right and only the scheme differs, so the failure can be put down to
  // plain http alone.
  const auto c = config_for("http://127.0.0.1:" + std::to_string(server.port()), server.ca_file());
  expect_transport_failure(pipe_version(c).wait(), "http");
  EXPECT_TRUE(server.requests().empty());
}

TEST(PipeTransportTest, AnOversizedReplyFails) {
  kr_test_server::TestServer server;
  // The string value alone is as long as the limit, and the JSON around it adds 22 bytes. The body
  // is otherwise a valid ok reply, so its size is the only reason to fail.
  const std::string huge = R"({"_t":"ok","value":")" + std::string(http::max_reply_body, 'x') + R"("})";
  server.set_fault(std::string(pipe_version_path), {200, huge, {}, false});
  expect_transport_failure(pipe_version(config_for(server)).wait(), "larger than 8388608 bytes");
}

TEST(PipeAsyncTest, PollDoesNotBlockAndLaterRequestsMayFinishFirst) {
  kr_test_server::TestServer server;
  const auto c = config_for(server);
  // Only the version endpoint is delayed, by 600 ms; with status and body unset it then gives its
  // normal answer.
  server.set_fault(std::string(pipe_version_path), {std::nullopt, std::nullopt, milliseconds(600), false});
  auto slow = pipe_version(c);
  auto fast = pipe_new_user(c);
  // Polled right after the start, the delayed request must return empty instead of waiting.
  EXPECT_FALSE(slow.poll().has_value());
  const auto fast_outcome = fast.wait();
  EXPECT_TRUE(fast_outcome.is_reply());
  // The later request has finished while the earlier one is still open. This needs new-user to be
  // answered within the 600 ms.
  EXPECT_FALSE(slow.poll().has_value());
  std::optional<kr_http::Outcome<std::string>> slow_outcome;
  // At most 500 rounds of 10 ms, about 5 seconds, so a lost answer fails the test instead of
  // hanging it. The loop ends with the first outcome and does not poll again.
  for (int i = 0; i < 500 && !slow_outcome; ++i) {
    slow_outcome = slow.poll();
    if (!slow_outcome) std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(slow_outcome.has_value());
  EXPECT_EQ(*slow_outcome, kr_http::Outcome<std::string>::reply("2.2408.0200"));
}

TEST(PipeServerTest, OneContentTypeReachesTheServer) {
  kr_test_server::TestServer server;
  // The return value is not needed, but reply_of still checks that a reply came.
  reply_of(leaderboard::overview::pipe_ranks("player-1", config_for(server)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  size_t content_types = 0;
  // The comparison adds 1 for each matching header, so a Content-Type sent twice would give 2.
  for (const auto& [name, value] : requests[0].headers) content_types += name == "Content-Type";
  EXPECT_EQ(content_types, 1u);
  EXPECT_EQ(requests[0].body, R"("player-1")");
}

}  // namespace
