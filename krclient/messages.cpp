// Typed server messages: their message values and the debug form of a server error.
#include "krclient/messages.hpp"

#include <cstdio>

namespace krclient::messages {

namespace {

namespace common = gameplay_sim::messages::zel;
using Props = std::map<std::string, MessageValue, std::less<>>;

// Turns typed messages into MessageValue trees, which the request pipe encodes as JSON, and a
// server error into printable text. Type names and field keys are spelled out here as strings,
// with dashes where the C++ names have underscores, so renaming a C++ field does not change them.
// Nested records, lists and options are built through the overloads for their elements. On the
// debug side, debug_string hands the server's text to escape_text, which walks it one UTF-8
// sequence at a time.
ValueType t(const char* name) { return ValueType(name); }

// Control characters, and the invisible characters that reorder or hide text on a terminal.
bool is_unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// Length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0 when malformed.
size_t utf8_sequence(std::string_view s, char32_t& out) {
  // Reads the first byte unchecked, so `s` must not be empty; the loop in escape_text guarantees
  // that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) return out = b0, 1;
  // The high bits of the lead byte give the length and its low bits the first part of the code
  // point. `min` is the smallest code point that needs that length.
  if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed.
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with c = 3, then (3 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates. C0 80 has the right bit
  // pattern but decodes to 0, below the minimum of 0x80, so it cannot pass as a zero character.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

// The lambda is needed because an overloaded function name cannot be passed as a template argument
// by itself.
MessageValue option_str(const std::optional<std::string>& value) {
  return common::option_to_message_value(value, t("str"), [](const std::string& s) { return common::to_message_value(s); });
}

MessageValue user_rank_list(const std::vector<UserRank>& ranks) {
  return common::list_to_message_value(ranks, t("user-rank"), [](const UserRank& r) { return to_message_value(r); });
}

}  // namespace

// Printable text is copied through unchanged, and everything else becomes a visible escape.
// `quoted` also escapes the double quote and the backslash, so that the text cannot end a
// surrounding string literal early.
std::string escape_text(std::string_view text, bool quoted) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    const size_t len = utf8_sequence(text, c);
    char buf[16];
    if (len == 0) {
      // Only one byte is consumed here, so a broken sequence does not swallow the valid text after
      // it: C3 41 becomes \xc3 followed by A. The inner cast to unsigned char prevents sign
      // extension, which could print c3 as ffffffc3.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[0])));
      out += buf;
      text.remove_prefix(1);
      continue;
    }
    if (c == 0) out += "\\0";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (quoted && (c == '"' || c == '\\')) out += '\\', out += static_cast<char>(c);
    else if (is_unprintable(c)) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

std::string debug_string(const Err& err) {
  if (std::holds_alternative<Err::Unauthorized>(err.kind)) return "Unauthorized(None)";
  const auto& message = std::get<Err::Message>(err.kind);
  // A message of a"b gives Message(Some { value: "a\"b" }).
  return "Message(Some { value: \"" + escape_text(message.value.value, true) + "\" })";
}

MessageValue to_message_value(const Secret& secret) {
  // Props is a map sorted by key, so the order in which fields are listed here has no effect.
  return common::record_value(t("secret"), Props{{"id", common::to_message_value(secret.id)},
                                                 {"password", common::to_message_value(secret.password)}});
}

MessageValue to_message_value(const RankArgs& args) {
  return common::record_value(t("rank-args"), Props{{"level", common::to_message_value(args.level)},
                                                    {"user", common::to_message_value(args.user)}});
}

MessageValue to_message_value(std::string_view text) { return common::to_message_value(text); }
MessageValue to_message_value(const std::string& text) { return common::to_message_value(text); }
// A string literal converts equally well to std::string and std::string_view, so without this
// overload such a call would be ambiguous.
MessageValue to_message_value(const char* text) { return common::to_message_value(text); }

MessageValue to_message_value(const Solution& solution) {
  return common::record_value(t("solution"), Props{{"level", common::to_message_value(solution.level)},
                                                   {"norm-script", common::to_message_value(solution.norm_script)},
                                                   {"tick-count", common::to_message_value(solution.tick_count)}});
}

MessageValue to_message_value(const Authed<Solution>& authed) {
  // The type carries the wrapped type as its parameter, so it must name the same message as the
  // `request` field. The token sits beside the request, not inside it.
  return common::record_value(ValueType("authed", {t("solution")}),
                              Props{{"token", common::to_message_value(authed.token)},
                                    {"request", to_message_value(authed.request)}});
}

MessageValue to_message_value(const SolutionSubmitResult& result) {
  return common::record_value(t("solution-submit-result"), Props{{"new-pb", common::to_message_value(result.new_pb)},
                                                                 {"new-rank", common::to_message_value(result.new_rank)},
                                                                 {"rank", common::to_message_value(result.rank)}});
}

MessageValue to_message_value(const Rank& rank) {
  return common::record_value(t("rank"), Props{{"tick-count", common::to_message_value(rank.tick_count)},
                                               {"rank", common::to_message_value(rank.rank)},
                                               {"solution", option_str(rank.solution)}});
}

MessageValue to_message_value(const UserRank& rank) {
  return common::record_value(t("user-rank"), Props{{"user", common::to_message_value(rank.user)},
                                                    {"tick-count", common::to_message_value(rank.tick_count)},
                                                    {"rank", common::to_message_value(rank.rank)},
                                                    {"solution", option_str(rank.solution)}});
}

MessageValue to_message_value(const LevelRank& rank) {
  return common::record_value(t("level-rank"), Props{{"level", common::to_message_value(rank.level)},
                                                     {"tick-count", common::to_message_value(rank.tick_count)},
                                                     {"rank", common::to_message_value(rank.rank)},
                                                     {"solution", option_str(rank.solution)}});
}

// The player's own entry is a nested record; an empty `above` or `below` still produces its field,
// holding a list without entries.
MessageValue to_message_value(const UserRankOverview& overview) {
  return common::record_value(t("user-rank-overview"), Props{{"user-rank", to_message_value(overview.user_rank)},
                                                             {"above", user_rank_list(overview.above)},
                                                             {"below", user_rank_list(overview.below)}});
}

// Both cases are variants of "err" and differ in payload: "unauthorized" carries an empty "none",
// while "message" carries a "some" with the text under "value". A new kind of error needs its own
// branch here and in debug_string, since std::get throws for any kind other than Message.
MessageValue to_message_value(const Err& err) {
  if (std::holds_alternative<Err::Unauthorized>(err.kind)) {
    return common::variant_value("unauthorized", t("none"), {}, t("err"));
  }
  return common::variant_value("message", ValueType("some", {t("str")}),
                               Props{{"value", common::to_message_value(std::get<Err::Message>(err.kind).value.value)}},
                               t("err"));
}

}  // namespace krclient::messages
