// The game server's messages as typed records: what the client sends and what it reads back, their
// conversion into message values for the JSON writer, and the debug form of a server error that the
// request log lines print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gameplay_sim/messages/encoders/zel.hpp"
#include "gameplay_sim/messages/value_type.hpp"

namespace krclient::messages {

using gameplay_sim::messages::MessageValue;
using gameplay_sim::messages::ValueType;

// Account credentials; the server creates both.
struct Secret {
  std::string id;
  std::string password;
  bool operator==(const Secret&) const = default;
};

struct Solution {
  std::string level;
  std::string norm_script;
  int64_t tick_count = 0;
  bool operator==(const Solution&) const = default;
};

// A request that needs a session: the token travels beside it.
template <class R>
struct Authed {
  std::string token;
  R request;
  bool operator==(const Authed&) const = default;
};

struct SolutionSubmitResult {
  bool new_pb = false;
  bool new_rank = false;
  int64_t rank = 0;
  bool operator==(const SolutionSubmitResult&) const = default;
};

// The requesting player's own leaderboard entry.
struct Rank {
  int64_t tick_count = 0;
  int64_t rank = 0;
  std::optional<std::string> solution;
  bool operator==(const Rank&) const = default;
};

struct UserRank {
  std::string user;
  int64_t tick_count = 0;
  int64_t rank = 0;
  std::optional<std::string> solution;
  bool operator==(const UserRank&) const = default;
};

struct LevelRank {
  std::string level;
  int64_t tick_count = 0;
  int64_t rank = 0;
  std::optional<std::string> solution;
  bool operator==(const LevelRank&) const = default;
};

struct RankArgs {
  std::string level;
  std::string user;
  bool operator==(const RankArgs&) const = default;
};

struct UserRankOverview {
  Rank user_rank;
  std::vector<UserRank> above;
  std::vector<UserRank> below;
  bool operator==(const UserRankOverview&) const = default;
};

struct None {
  bool operator==(const None&) const = default;
};

template <class T>
struct Some {
  T value;
  bool operator==(const Some&) const = default;
};

// The error reply every endpoint may give instead of its result.
struct Err {
  struct Unauthorized {
    None value;
    bool operator==(const Unauthorized&) const = default;
  };
  struct Message {
    Some<std::string> value;
    bool operator==(const Message&) const = default;
  };
  std::variant<Unauthorized, Message> kind;

  static Err unauthorized() { return Err{Unauthorized{}}; }
  static Err message(std::string text) { return Err{Message{{std::move(text)}}}; }
  bool operator==(const Err&) const = default;
};

// A decoded reply: the endpoint's value or the server's error.
template <class T>
using Result = gameplay_sim::messages::zel::ResultValue<T, Err>;

// "Unauthorized(None)" or "Message(Some { value: \"...\" })", the text quoted and escaped so that a
// server text can never break or forge a log line.
std::string debug_string(const Err& err);

// The text with every control or invisible formatting character escaped ("\n", "\t", "\r", "\0",
// otherwise "\u{hex}"); in `quoted` mode double quotes and backslashes get a backslash as well.
// Server texts pass through this before they reach a log line.
std::string escape_text(std::string_view text, bool quoted = false);

// --- typed to message value (request bodies, the stored and copied credentials) ---------------

MessageValue to_message_value(const Secret& secret);
MessageValue to_message_value(const RankArgs& args);
MessageValue to_message_value(std::string_view text);
MessageValue to_message_value(const std::string& text);
MessageValue to_message_value(const char* text);
MessageValue to_message_value(const Solution& solution);
MessageValue to_message_value(const Authed<Solution>& authed);

// Builders of the reply side, for the loopback test server and round-trip tests.
MessageValue to_message_value(const SolutionSubmitResult& result);
MessageValue to_message_value(const Rank& rank);
MessageValue to_message_value(const UserRank& rank);
MessageValue to_message_value(const LevelRank& rank);
MessageValue to_message_value(const UserRankOverview& overview);
MessageValue to_message_value(const Err& err);

}  // namespace krclient::messages
