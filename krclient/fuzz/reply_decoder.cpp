// Fuzzes reply decoding for every reply type: any body gives a reply, a server error or the decode
// failure, never a crash or a stop; decoding agrees with validation, except that a reply fitting the
// schema is refused for a number out of range; a server error's debug form
// holds no raw control character; and a decoded reply written back reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameplay_sim/messages/encoders/zel.hpp"
#include "krclient/kr_http.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "krclient/messages/encoders/zel.hpp"

namespace {

namespace msg = krclient::messages;
namespace json = krclient::messages::encoders::json;
namespace common = gameplay_sim::messages::zel;
using msg::MessageValue;
using msg::ValueType;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class T, class Build>
void run(std::string_view body, Build&& build) {
  krclient::http::Response response;
  response.ok = true;
  response.status = 200;
  response.body = std::string(body);
  const auto outcome = krclient::kr_http::decode_response<T>(response);
  const auto errors = json::validate(msg::value_type::context_from_text(body, json::reply_type<T>()));
  if (outcome.is_failure()) {
    check(outcome.failure_text() == krclient::kr_http::decode_failed_text);
    if (errors.has_value()) {
      check(!errors->empty());
      return;
    }
    // A reply that fits the schema is refused only for a rank or tick count out of range.
    const auto ctx = msg::value_type::context_from_text(body, json::reply_type<T>());
    const auto unchecked = gameplay_sim::messages::zel::decode_context(ctx, krclient::messages::encoders::zel::decode_result<T>);
    check(unchecked.has_value() && unchecked->is_ok() && !json::in_range(unchecked->ok_value()));
    return;
  }
  check(!errors.has_value());
  msg::Result<T> result = outcome.is_reply() ? msg::Result<T>::ok(outcome.reply_value())
                                             : msg::Result<T>::err(outcome.server_error_value());
  if (outcome.is_server_error()) {
    for (char c : msg::debug_string(outcome.server_error_value())) check(static_cast<unsigned char>(c) >= 0x20);
  }
  const std::string written = json::encode_value(common::result_to_message_value(
      result, json::reply_value_type<T>(), ValueType("err"), build, [](const msg::Err& e) { return msg::to_message_value(e); }));
  const auto again = json::decode_reply<T>(written);
  check(again.has_value() && *again == result);
}

auto typed = [](const auto& v) { return msg::to_message_value(v); };

template <class T>
auto option_of(const char* name) {
  return [name](const std::optional<T>& v) { return common::option_to_message_value(v, ValueType(name), typed); };
}

template <class T>
auto list_of(const char* name) {
  return [name](const std::vector<T>& v) { return common::list_to_message_value(v, ValueType(name), typed); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  run<std::string>(body, [](const std::string& s) { return msg::to_message_value(s); });
  run<msg::Secret>(body, typed);
  run<std::optional<msg::SolutionSubmitResult>>(body, option_of<msg::SolutionSubmitResult>("solution-submit-result"));
  run<std::vector<msg::UserRank>>(body, list_of<msg::UserRank>("user-rank"));
  run<std::optional<msg::UserRankOverview>>(body, option_of<msg::UserRankOverview>("user-rank-overview"));
  run<std::vector<msg::LevelRank>>(body, list_of<msg::LevelRank>("level-rank"));
  return 0;
}
