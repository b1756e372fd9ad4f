// Fuzzes level reading end to end: the JSON reader, decoding against the level schema, the level
// readers and the conversion to simulation units, plus validation of the same text. Any input must
// give a level or nothing, never a crash or a stop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"
#include "gameplay_sim/messages/encoders/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)gameplay_sim::level_from_json(text);
  const auto ctx = gameplay_sim::level::messages::value_type::context_from_text(text);
  (void)gameplay_sim::messages::json::validate(ctx);
  if (ctx.json) {
    // Whatever parsed must write out and parse back.
    const std::string written = gameplay_sim::messages::json::write_text(*ctx.json);
    if (!gameplay_sim::messages::json::parse_text(written)) __builtin_trap();
  }
  return 0;
}
