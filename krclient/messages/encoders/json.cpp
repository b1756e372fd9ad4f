// Root types and decoding entries of the server message family.
#include "krclient/messages/encoders/json.hpp"

namespace krclient::messages::encoders::json {

namespace {
// Supplies the root type that a reply is decoded against and the range test its decoded numbers
// must pass; decode_reply in the header applies one after the other. Both are picked by the
// reply's C++ type, so a new reply type needs a reply_value_type specialization and an in_range
// overload. The credentials functions at the end use the same parsing and registry with the bare
// secret type as root, without a result around it.
ValueType t(const char* name) { return ValueType(name); }
ValueType t(const char* name, const char* arg) { return ValueType(name, {ValueType(arg)}); }

bool rank_in_range(int64_t rank) { return rank >= 1 && rank <= max_rank; }
bool tick_count_in_range(int64_t ticks) { return ticks >= 1 && ticks <= max_tick_count; }

// Works for UserRank, LevelRank and Rank alike, since each has a rank and a tick_count. Rank 0 or
// tick count 0 fails.
template <class Entry>
bool entry_in_range(const Entry& entry) {
  return rank_in_range(entry.rank) && tick_count_in_range(entry.tick_count);
}

template <class Entry>
bool entries_in_range(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (!entry_in_range(entry)) return false;
  }
  return true;
}
}  // namespace

// Text replies hold no number to check, but decode_reply<T> calls in_range for its T and needs the
// overload to compile.
bool in_range(const std::string&) { return true; }
bool in_range(const Secret&) { return true; }
// An absent value is in range: a null reply is a valid answer.
bool in_range(const std::optional<SolutionSubmitResult>& value) { return !value || rank_in_range(value->rank); }
bool in_range(const std::vector<UserRank>& value) { return entries_in_range(value); }
bool in_range(const std::optional<UserRankOverview>& value) {
  return !value || (entry_in_range(value->user_rank) && entries_in_range(value->above) && entries_in_range(value->below));
}
bool in_range(const std::vector<LevelRank>& value) { return entries_in_range(value); }

template <>
ValueType reply_value_type<std::string>() {
  return t("str");
}
template <>
ValueType reply_value_type<Secret>() {
  return t("secret");
}
template <>
ValueType reply_value_type<std::optional<SolutionSubmitResult>>() {
  return t("option", "solution-submit-result");
}
template <>
ValueType reply_value_type<std::vector<UserRank>>() {
  return t("list", "user-rank");
}
template <>
ValueType reply_value_type<std::optional<UserRankOverview>>() {
  return t("option", "user-rank-overview");
}
template <>
ValueType reply_value_type<std::vector<LevelRank>>() {
  return t("list", "level-rank");
}

ValueType secret_type() { return t("secret"); }

std::optional<Secret> decode_secret(std::string_view text) {
  const auto ctx = value_type::context_from_text(text, secret_type());
  return gameplay_sim::messages::zel::decode_context(ctx, zel::decode_secret);
}

std::string encode_secret(const Secret& secret) { return encode_value(to_message_value(secret)); }

std::optional<std::vector<std::string>> validate_secret(std::string_view text) {
  return validate(value_type::context_from_text(text, secret_type()));
}

}  // namespace krclient::messages::encoders::json
