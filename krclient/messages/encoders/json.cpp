// Root types and decoding entries of the server message family.
#include "krclient/messages/encoders/json.hpp"

namespace krclient::messages::encoders::json {

namespace {
ValueType t(const char* name) { return ValueType(name); }
ValueType t(const char* name, const char* arg) { return ValueType(name, {ValueType(arg)}); }
}  // namespace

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
