// The script model, its edits and its two text writers.
#include "gameplay_sim/script.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "gameplay_sim/parser.hpp"
#include "platform/fatal.hpp"

namespace gameplay_sim {

namespace {

constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

// Ticks are added in 64 bits and held at the largest 32-bit tick, so a very long script ends
// "never" instead of wrapping round to an early tick.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min(static_cast<std::uint64_t>(a) + b, kMaxTick));
}

void append_number(std::string& out, std::uint32_t value) {
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // ten digits always fit
  out.append(buffer, end);
}

}  // namespace

std::uint32_t Step::end() const { return saturating_add(start, duration); }

Script::Script() : steps_{Step{}} {}

Script::Script(std::vector<Step> steps) : steps_(std::move(steps)) {}

Script Script::from_items(std::span<const ScriptItem> items) {
  if (items.empty()) {
    return Script();
  }
  std::vector<Step> steps;
  steps.reserve(items.size());
  for (const ScriptItem& item : items) {
    steps.push_back(Step{0, item.duration, item.keys});
  }
  Script script(std::move(steps));
  script.recompute_starts(0);
  return script;
}

std::optional<Step> Script::step(std::size_t i) const {
  if (i >= steps_.size()) {
    return std::nullopt;
  }
  return steps_[i];
}

std::optional<Step> Script::step_in_force(std::uint32_t tick) const {
  // Ends never decrease along the script, so the steps that have ended form a prefix.
  const auto it = std::partition_point(steps_.begin(), steps_.end(), [tick](const Step& s) { return s.end() <= tick; });
  if (it == steps_.end()) {
    return std::nullopt;
  }
  return *it;
}

std::uint32_t Script::step_start(std::size_t i) const {
  if (i >= steps_.size()) {
    platform::fatal("script step index out of range");
  }
  return steps_[i].start;
}

std::uint32_t Script::add_step() {
  const std::size_t n = steps_.size();
  // Two trailing steps with the same keys mean the player already has a fresh step to edit.
  if (n >= 2 && steps_[n - 1].keys == steps_[n - 2].keys) {
    return steps_.back().start;
  }
  steps_.push_back(Step{steps_.back().end(), kMinStepDuration, Keys{false, false}});
  return steps_.back().start;
}

std::uint32_t Script::pop_step() {
  if (steps_.size() >= 2) {
    steps_.pop_back();
  }
  return steps_.back().start;
}

std::uint32_t Script::truncate(std::size_t n) {
  const std::size_t keep = std::max<std::size_t>(n, 1);
  if (keep < steps_.size()) {
    steps_.resize(keep);
  }
  return steps_.back().end();
}

std::uint32_t Script::change_wait(std::int32_t delta) { return change_duration(steps_.size() - 1, delta); }

std::uint32_t Script::change_step_wait(std::size_t i, std::int32_t delta) {
  if (i >= steps_.size()) {
    platform::fatal("script step index out of range");
  }
  return change_duration(i, delta);
}

std::uint32_t Script::toggle(std::size_t k) {
  if (k > 1) {
    platform::fatal("script engine index out of range");
  }
  Step& last = steps_.back();
  last.keys[k] = !last.keys[k];
  return last.start;
}

std::uint32_t Script::change_duration(std::size_t i, std::int32_t delta) {
  Step& step = steps_[i];
  const std::uint32_t old_end = step.end();
  const std::int64_t sum = static_cast<std::int64_t>(step.duration) + delta;
  step.duration = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sum, kMinStepDuration, kMaxStepDuration));
  const std::uint32_t new_end = step.end();
  recompute_starts(i + 1);
  return std::min(old_end, new_end);
}

void Script::recompute_starts(std::size_t from) {
  std::uint32_t sum = from == 0 ? 0 : steps_[from - 1].end();
  for (std::size_t i = from; i < steps_.size(); ++i) {
    steps_[i].start = sum;
    sum = steps_[i].end();
  }
}

std::string Script::to_step_string() const {
  std::string out;
  out.reserve(steps_.size() * 7);
  for (const Step& step : steps_) {
    out.push_back(step.keys[0] ? 'v' : 'x');
    out.push_back(step.keys[1] ? 'v' : 'x');
    append_number(out, step.duration);
  }
  return out;
}

std::string Script::to_norm_string(std::uint32_t limit) const {
  std::string out = "!";
  const bool any_engine = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.keys[0] || s.keys[1]; });
  if (!any_engine) {
    return out;
  }

  struct Run {
    Keys keys;
    std::uint32_t length;
  };
  std::vector<Run> runs;
  // Lengths never add up past the limit, so neither the budget nor a run can overflow.
  std::uint32_t budget = limit;
  Run current{steps_[0].keys, std::min(steps_[0].duration, budget)};
  budget -= current.length;
  for (std::size_t i = 1; i < steps_.size() && budget != 0; ++i) {
    const std::uint32_t length = std::min(steps_[i].duration, budget);
    budget -= length;
    if (steps_[i].keys == current.keys) {
      current.length += length;
    } else {
      runs.push_back(current);
      current = Run{steps_[i].keys, length};
    }
  }
  // Past the end of a script both engines are off anyway, so a trailing off run says nothing.
  if (current.keys[0] || current.keys[1]) {
    runs.push_back(current);
  }

  Keys previous{false, false};
  for (const Run& run : runs) {
    if (run.keys[0] != previous[0]) {
      out.push_back('a');
    }
    if (run.keys[1] != previous[1]) {
      out.push_back('b');
    }
    append_number(out, run.length);
    previous = run.keys;
  }
  return out;
}

ScriptReadResult Script::from_step_string(std::string_view text) { return parse_step_script(text); }

ScriptReadResult Script::from_norm_string(std::string_view text) { return parse_norm_script(text); }

}  // namespace gameplay_sim
