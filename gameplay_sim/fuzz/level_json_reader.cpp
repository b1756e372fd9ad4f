// Fuzzes level reading end to end: the JSON reader, decoding against the level schema, the level
// readers and the conversion to simulation units, plus validation of the same text. Any input must
// give a level or nothing, never a crash or a stop; validation must agree with decoding; and the
// writer must give back a text that reads to the same tree and writes to the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gameplay_sim/fuzz/fuzz_check.hpp"
#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"
#include "gameplay_sim/messages/encoders/json.hpp"

using gameplay_sim::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = gameplay_sim::messages::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<gameplay_sim::Level> level = gameplay_sim::level_from_json(text);
  const auto ctx = gameplay_sim::level::messages::value_type::context_from_text(text);
  const auto errors = json::validate(ctx);

  if (!ctx.json) {
    check(!level.has_value());
    check(errors.has_value() && errors->size() == 1 && errors->front() == "incorrect json data");
    return 0;
  }

  // The level schema has no "float", so validation accepts exactly what decoding accepts.
  check(level.has_value() == !errors.has_value());
  if (errors) {
    check(!errors->empty());
  }
  if (level) {
    const auto& root = *ctx.json;
    check(level->id == root.at("id").get_ref<const std::string&>());
    check(level->name == root.at("name").get_ref<const std::string&>());
    check(level->items.size() == root.at("items").size());
  }

  // What parsed writes out to a text that parses to the same tree and writes to the same text.
  const std::string written = json::write_text(*ctx.json);
  const auto again = json::parse_text(written);
  check(again.has_value());
  check(*again == *ctx.json);
  check(json::write_text(*again) == written);
  return 0;
}
