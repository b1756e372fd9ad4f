// Fuzz target for the normalized-form reader: it must never crash, an error must quote at most 15
// characters of the input from where reading stopped, and an accepted text written back and read
// again must give the same steps (less a trailing run with both engines off, which the writer
// leaves out).
#include <cstddef>
#include <cstdint>
#include <limits>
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
  const ScriptReadResult result = parse_norm_script(text);

  if (const auto* error = std::get_if<ScriptReadError>(&result)) {
    check(error->text.size() <= kErrorTextCharacters * 4);
    check(text.find(error->text) != std::string_view::npos);
    // Fewer than 15 bytes are fewer than 15 characters, so the quote runs to the end of the text;
    // what stands before it is "!" and the body that was read, a script on its own, or nothing
    // when the text does not begin with "!".
    if (error->text.size() < kErrorTextCharacters) {
      check(text.ends_with(error->text));
      const std::string_view read = text.substr(0, text.size() - error->text.size());
      if (read.empty()) {
        check(text.empty() || text[0] != '!');
      } else {
        check(std::holds_alternative<Script>(parse_norm_script(read)));
      }
    }
    return 0;
  }

  check(text.size() <= kMaxScriptTextBytes && !text.empty() && text[0] == '!');
  const Script& script = std::get<Script>(result);
  const auto& steps = script.steps();
  check(!steps.empty() && steps[0].start == 0);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    check(steps[i].duration >= kMinStepDuration && steps[i].duration <= kMaxStepDuration);
    if (i > 0) {
      check(steps[i].start == steps[i - 1].end());
      // Every toggle switches at least one engine, so neighbouring steps always differ.
      check(steps[i].keys != steps[i - 1].keys);
    }
  }

  const std::string written = script.to_norm_string(std::numeric_limits<std::uint32_t>::max());
  const bool trailing_off = !steps.back().keys[0] && !steps.back().keys[1];
  if (!trailing_off) {
    check(written == text);
  }

  const ScriptReadResult again = parse_norm_script(written);
  check(std::holds_alternative<Script>(again));
  const auto& again_steps = std::get<Script>(again).steps();
  if (written == "!") {
    check(again_steps.size() == 1 && again_steps[0] == Step{});
  } else {
    check(again_steps.size() == (trailing_off ? steps.size() - 1 : steps.size()));
    for (std::size_t i = 0; i < again_steps.size(); ++i) {
      check(again_steps[i] == steps[i]);
    }
  }

  // The step form of an accepted script always reads back to the same script.
  const ScriptReadResult step_form = parse_step_script(script.to_step_string());
  check(std::holds_alternative<Script>(step_form) && std::get<Script>(step_form) == script);
  return 0;
}
