// Fuzz target for the step-form reader: it must never crash, an error must quote at most 15
// characters of the input from where reading stopped (right after the items that read), and an
// accepted text must be exactly what the writer gives back for the script it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "gameplay_sim/fuzz/fuzz_check.hpp"
#include "gameplay_sim/parser.hpp"
#include "gameplay_sim/script.hpp"

using gameplay_sim::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gameplay_sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ScriptReadResult result = parse_step_script(text);

  if (const auto* error = std::get_if<ScriptReadError>(&result)) {
    // A suffix position's first 15 characters are at most 4 bytes each.
    check(error->text.size() <= kErrorTextCharacters * 4);
    check(error->text.size() <= text.size());
    check(text.find(error->text) != std::string_view::npos);
    // Fewer than 15 bytes are fewer than 15 characters, so the quote runs to the end of the text;
    // what stands before it is the items that were read, a script on its own.
    if (error->text.size() < kErrorTextCharacters) {
      check(text.ends_with(error->text));
      const std::string_view read = text.substr(0, text.size() - error->text.size());
      check(std::holds_alternative<Script>(parse_step_script(read)));
    }
    return 0;
  }

  check(text.size() <= kMaxScriptTextBytes);
  const Script& script = std::get<Script>(result);
  check(script.step_count() >= 1);
  std::uint64_t start = 0;
  for (const Step& step : script.steps()) {
    check(step.start == start);
    check(step.duration >= kMinStepDuration && step.duration <= kMaxStepDuration);
    start += step.duration;
  }

  const std::string written = script.to_step_string();
  check(text.empty() ? written == "xx10" : written == text);
  const ScriptReadResult again = parse_step_script(written);
  check(std::holds_alternative<Script>(again) && std::get<Script>(again) == script);

  // Every solution text this script can give must be accepted or refused cleanly, and when
  // accepted it must keep the engine states below what it wrote.
  const std::uint32_t limit = static_cast<std::uint32_t>(start / 2 + 7);
  const std::string norm = script.to_norm_string(limit);
  check(!norm.empty() && norm[0] == '!');
  const ScriptReadResult norm_read = parse_norm_script(norm);
  if (const auto* back = std::get_if<Script>(&norm_read); back != nullptr && norm != "!") {
    const std::uint32_t written_end = back->steps().back().end();
    check(written_end <= limit);
    for (const Step& step : back->steps()) {
      for (const std::uint32_t tick : {step.start, step.end() - 1}) {
        const auto original = script.step_in_force(tick);
        check(original.has_value() && original->keys == step.keys);
      }
    }
  }
  return 0;
}
