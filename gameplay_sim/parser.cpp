// Readers of the step form and the normalized form of a script. Both take untrusted text (pasted,
// stored, downloaded): they only ever look at bytes inside the text and never stop the program.
#include "gameplay_sim/parser.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gameplay_sim {

namespace {

// Byte length of the well-formed UTF-8 character at text[pos], or 1 when the byte there does not
// begin one (a stray or truncated sequence is quoted byte by byte).
std::size_t character_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 1;
  }
  if (length > text.size() - pos) {
    return 1;
  }
  const unsigned char second = byte(pos + 1);
  if (second < low || second > high) {
    return 1;
  }
  for (std::size_t i = 2; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (next < 0x80 || next > 0xBF) {
      return 1;
    }
  }
  return length;
}

ScriptReadError error_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  for (std::size_t count = 0; count < kErrorTextCharacters && end < text.size(); ++count) {
    end += character_length(text, end);
  }
  return ScriptReadError{std::string(text.substr(pos, end - pos))};
}

ScriptReadError too_long(std::string_view text) {
  ScriptReadError error = error_at(text, 0);
  error.too_long = true;
  return error;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number of two to five digits without a leading zero, i.e. 10 to 99999. A sixth digit is left
// in the text. Advances pos only on a match.
std::optional<std::uint32_t> read_number(std::string_view text, std::size_t& pos) {
  std::size_t p = pos;
  if (p >= text.size() || text[p] < '1' || text[p] > '9') {
    return std::nullopt;
  }
  std::uint32_t value = static_cast<std::uint32_t>(text[p] - '0');
  ++p;
  for (int extra = 0; extra < 4 && p < text.size() && is_digit(text[p]); ++extra, ++p) {
    value = value * 10 + static_cast<std::uint32_t>(text[p] - '0');
  }
  if (value < kMinStepDuration) {
    return std::nullopt;
  }
  pos = p;
  return value;
}

std::optional<bool> read_engine(std::string_view text, std::size_t pos) {
  if (pos < text.size()) {
    if (text[pos] == 'v') return true;
    if (text[pos] == 'x') return false;
  }
  return std::nullopt;
}

// "vx25": engine A, engine B, duration. Advances pos only on a match.
std::optional<ScriptItem> read_step_item(std::string_view text, std::size_t& pos) {
  const std::optional<bool> a = read_engine(text, pos);
  const std::optional<bool> b = read_engine(text, pos + 1);
  if (!a || !b) {
    return std::nullopt;
  }
  std::size_t p = pos + 2;
  const std::optional<std::uint32_t> duration = read_number(text, p);
  if (!duration) {
    return std::nullopt;
  }
  pos = p;
  return ScriptItem{Keys{*a, *b}, *duration};
}

struct Toggle {
  Keys flips{false, false};
  std::uint32_t duration = 0;
};

// "a25", "b25" or "ab25": the engines that switch, then the run's length. Advances pos only on a
// match.
std::optional<Toggle> read_toggle_item(std::string_view text, std::size_t& pos) {
  std::size_t p = pos;
  Toggle toggle;
  if (p < text.size() && text[p] == 'a') {
    toggle.flips[0] = true;
    ++p;
  }
  if (p < text.size() && text[p] == 'b') {
    toggle.flips[1] = true;
    ++p;
  }
  if (!toggle.flips[0] && !toggle.flips[1]) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> duration = read_number(text, p);
  if (!duration) {
    return std::nullopt;
  }
  toggle.duration = *duration;
  pos = p;
  return toggle;
}

}  // namespace

ScriptReadResult parse_step_script(std::string_view text) {
  if (text.size() > kMaxScriptTextBytes) {
    return too_long(text);
  }
  std::vector<ScriptItem> items;
  std::size_t pos = 0;
  while (const std::optional<ScriptItem> item = read_step_item(text, pos)) {
    items.push_back(*item);
  }
  if (pos != text.size()) {
    return error_at(text, pos);
  }
  return Script::from_items(items);
}

ScriptReadResult parse_norm_script(std::string_view text) {
  if (text.size() > kMaxScriptTextBytes) {
    return too_long(text);
  }
  if (text.empty() || text[0] != '!') {
    return error_at(text, 0);
  }

  // The body is an optional initial wait followed by at least one toggle; a wait with no toggle
  // after it is not a body, and then nothing after the "!" is read.
  std::size_t pos = 1;
  const std::optional<std::uint32_t> wait = read_number(text, pos);
  std::vector<Toggle> toggles;
  while (const std::optional<Toggle> toggle = read_toggle_item(text, pos)) {
    toggles.push_back(*toggle);
  }
  if (toggles.empty()) {
    if (text.size() > 1) {
      return error_at(text, 1);
    }
    return Script();
  }
  if (pos != text.size()) {
    return error_at(text, pos);
  }

  std::vector<ScriptItem> items;
  items.reserve(toggles.size() + 1);
  if (wait) {
    items.push_back(ScriptItem{Keys{false, false}, *wait});
  }
  Keys keys{false, false};
  for (const Toggle& toggle : toggles) {
    keys[0] = keys[0] != toggle.flips[0];
    keys[1] = keys[1] != toggle.flips[1];
    items.push_back(ScriptItem{keys, toggle.duration});
  }
  return Script::from_items(items);
}

}  // namespace gameplay_sim
