// Readers of the server message family.
#include "krclient/messages/encoders/zel.hpp"

namespace krclient::messages::encoders::zel {

namespace {

namespace common = gameplay_sim::messages::zel;
using Record = MessageValue::Record;

// Turns generic message values into the typed structs, field by field and by name. The small prop
// helpers fetch a property and read it as one type; the record readers are built from them, and
// the decode_result specializations wrap a reader so that the same value may also turn out to be
// an Err. No reader reports an error to its caller: the value must already fit the schema in
// value_type.cpp, so a property name changed there must be changed here too.
const MessageValue& prop(const Record& record, std::string_view name) { return common::property(record, name); }
std::string str_prop(const Record& record, std::string_view name) { return decode_str(prop(record, name)); }
int64_t int_prop(const Record& record, std::string_view name) { return common::decode_int(prop(record, name)); }
bool bool_prop(const Record& record, std::string_view name) { return common::decode_bool(prop(record, name)); }
std::optional<std::string> option_str_prop(const Record& record, std::string_view name) {
  return decode_option(prop(record, name), decode_str);
}
std::vector<UserRank> user_rank_list(const MessageValue& value) { return decode_list(value, decode_user_rank); }

// Pairs the reader for the success value with decode_err, so the specializations below differ only
// in the reader they pass.
template <class T, class Read>
Result<T> result_of(const MessageValue& value, Read&& read) {
  return common::decode_result(value, read, decode_err);
}

template <class Read>
auto optional_of(Read read) {
  // The reader is captured by value because the returned lambda outlives this call.
  return [read](const MessageValue& v) { return decode_option(v, read); };
}

}  // namespace

Secret decode_secret(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  Secret out;
  out.id = str_prop(r, "id");
  out.password = str_prop(r, "password");
  return out;
}

SolutionSubmitResult decode_solution_submit_result(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  SolutionSubmitResult out;
  out.new_pb = bool_prop(r, "new-pb");
  out.new_rank = bool_prop(r, "new-rank");
  out.rank = int_prop(r, "rank");
  return out;
}

Rank decode_rank(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  Rank out;
  out.tick_count = int_prop(r, "tick-count");
  out.rank = int_prop(r, "rank");
  // A null solution becomes nullopt, while the tick count and the rank are required.
  out.solution = option_str_prop(r, "solution");
  return out;
}

UserRank decode_user_rank(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  UserRank out;
  out.user = str_prop(r, "user");
  out.tick_count = int_prop(r, "tick-count");
  out.rank = int_prop(r, "rank");
  out.solution = option_str_prop(r, "solution");
  return out;
}

LevelRank decode_level_rank(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  LevelRank out;
  out.level = str_prop(r, "level");
  out.tick_count = int_prop(r, "tick-count");
  out.rank = int_prop(r, "rank");
  out.solution = option_str_prop(r, "solution");
  return out;
}

UserRankOverview decode_user_rank_overview(const MessageValue& value) {
  const Record& r = common::expect_record(value);
  UserRankOverview out;
  // The player's own entry has no user field, so it is read by decode_rank; the neighbours in the
  // two lists carry one and go through decode_user_rank.
  out.user_rank = decode_rank(prop(r, "user-rank"));
  out.above = user_rank_list(prop(r, "above"));
  out.below = user_rank_list(prop(r, "below"));
  return out;
}

Err decode_err(const MessageValue& value) {
  const auto* variant = value.get_if<MessageValue::Variant>();
  // The lines below dereference the variant, so they rely on this call not returning.
  if (variant == nullptr) common::unexpected_value_type();
  if (variant->name == "unauthorized") return Err::unauthorized();
  // The message variant wraps a some<str>, whose single field is "value":
  // {"_t":"message","value":"busy"} becomes Err::message("busy").
  if (variant->name == "message") return Err::message(decode_str(prop(variant->record, "value")));
  // Reached for a variant name other than the two above. A variant added to err_enum needs its own
  // branch before this line.
  common::unexpected_value_type();
}

template <>
Result<std::string> decode_result<std::string>(const MessageValue& value) {
  return result_of<std::string>(value, decode_str);
}

template <>
Result<Secret> decode_result<Secret>(const MessageValue& value) {
  return result_of<Secret>(value, decode_secret);
}

template <>
Result<std::optional<SolutionSubmitResult>> decode_result<std::optional<SolutionSubmitResult>>(const MessageValue& value) {
  // Null gives an ok result holding nullopt, which is different from an Err.
  return result_of<std::optional<SolutionSubmitResult>>(value, optional_of(decode_solution_submit_result));
}

template <>
Result<std::vector<UserRank>> decode_result<std::vector<UserRank>>(const MessageValue& value) {
  return result_of<std::vector<UserRank>>(value, user_rank_list);
}

template <>
Result<std::optional<UserRankOverview>> decode_result<std::optional<UserRankOverview>>(const MessageValue& value) {
  return result_of<std::optional<UserRankOverview>>(value, optional_of(decode_user_rank_overview));
}

template <>
Result<std::vector<LevelRank>> decode_result<std::vector<LevelRank>>(const MessageValue& value) {
  // The lambda gives decode_list its element reader, as user_rank_list does for the other list
  // reply.
  return result_of<std::vector<LevelRank>>(value, [](const MessageValue& v) { return decode_list(v, decode_level_rank); });
}

}  // namespace krclient::messages::encoders::zel
