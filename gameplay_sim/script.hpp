// The player's script: timed steps of engine states, the edits of the script editor (each returns the
// tick from which a run must be recomputed) and the writers of its two text forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gameplay_sim {

// Engine A first, then engine B; true: that engine fires.
using Keys = std::array<bool, 2>;

// Shortest step an edit or a text reader makes.
inline constexpr std::uint32_t kMinStepDuration = 10;
// Longest step an edit makes and longest number the text readers accept; longer steps would be
// written into saved texts that can no longer be read.
inline constexpr std::uint32_t kMaxStepDuration = 99999;

struct Step {
  std::uint32_t start = 0;
  std::uint32_t duration = kMinStepDuration;
  Keys keys{false, false};

  // start + duration, saturated at the largest tick instead of wrapping.
  std::uint32_t end() const;

  bool operator==(const Step&) const = default;
};

// One step of a script under construction: its engine states and its length in ticks.
struct ScriptItem {
  Keys keys{false, false};
  std::uint32_t duration = kMinStepDuration;

  bool operator==(const ScriptItem&) const = default;
};

class Script;

// What a text reader could not read: the first 15 characters of the text from where it stopped.
// A text over the length limit is refused before any reading; `text` is then its beginning, which
// may well read, so `too_long` tells the two refusals apart.
struct ScriptReadError {
  std::string text;
  bool too_long = false;

  bool operator==(const ScriptReadError&) const = default;
};

using ScriptReadResult = std::variant<Script, ScriptReadError>;

// Never empty; the first step starts at 0 and every further step starts where the one before ends.
// Tick arithmetic saturates at the largest 32-bit tick: a start or end never wraps.
class Script {
 public:
  // The default script: one step of 10 ticks with both engines off.
  Script();

  // One step per item, in order; no items give the default script. Durations are taken unchanged.
  static Script from_items(std::span<const ScriptItem> items);

  // Nothing when i is not below the step count.
  std::optional<Step> step(std::size_t i) const;
  // Stops the program when i is not below the step count.
  std::uint32_t step_start(std::size_t i) const;
  std::size_t step_count() const { return steps_.size(); }
  // The step in force at a tick: the first whose end is greater than the tick. At a step's end the
  // next step is in force; past the end of the script none is, and both engines are off.
  std::optional<Step> step_in_force(std::uint32_t tick) const;
  const std::vector<Step>& steps() const { return steps_; }

  // The edits. Each returns the tick from which a run under the edited script must be recomputed.

  // Appends an off step of 10 ticks, unless the last two steps already have equal keys (adding
  // another would only make a duplicate). Returns the start of the last step.
  std::uint32_t add_step();
  // Removes the last step unless it is the only one. Returns the start of the last step.
  std::uint32_t pop_step();
  // Keeps the first max(n, 1) steps. Returns the end of the last step.
  std::uint32_t truncate(std::size_t n);
  // Changes the last step's duration by delta, kept within 10..99999. Returns the smaller of the
  // step's old and new end.
  std::uint32_t change_wait(std::int32_t delta);
  // The same for step i (which must exist); later steps move by the change.
  std::uint32_t change_step_wait(std::size_t i, std::int32_t delta);
  // Flips engine k (0 = A, 1 = B, anything else stops the program) of the last step.
  // Returns the start of the last step.
  std::uint32_t toggle(std::size_t k);

  // Step form: per step "v"/"x" for engine A, "v"/"x" for engine B, then the duration. This is
  // also the script's display text and its saved form.
  std::string to_step_string() const;

  // Normalized form of the first `limit` ticks: "!" then, per run of equal engine states, the
  // letters of the engines that switch and the run's length; a trailing run with both engines off
  // is left out.
  //
  // This writer can produce texts that the readers refuse: a run longer than 99999 ticks (equal
  // neighbouring steps add up), or a last run that the limit cuts below 10 ticks. Every caller
  // that reads such a text back (a submitted solution, a downloaded one, a pasted one) must be
  // ready for the reader to refuse it.
  std::string to_norm_string(std::uint32_t limit) const;

  // The readers of the two text forms (see gameplay_sim/parser.hpp).
  static ScriptReadResult from_step_string(std::string_view text);
  static ScriptReadResult from_norm_string(std::string_view text);

  bool operator==(const Script&) const = default;

 private:
  explicit Script(std::vector<Step> steps);

  std::uint32_t change_duration(std::size_t i, std::int32_t delta);
  void recompute_starts(std::size_t from);

  std::vector<Step> steps_;
};

}  // namespace gameplay_sim
