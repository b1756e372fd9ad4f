// Readers of the two script text forms: the step form (saved and displayed scripts, "vx25xv10")
// and the normalized form (solution texts, "!20a25ab10").
#pragma once

#include <cstddef>
#include <string_view>

#include "gameplay_sim/script.hpp"

namespace gameplay_sim {

// Longer texts are refused before any reading.
inline constexpr std::size_t kMaxScriptTextBytes = 150000;
// How many characters of the unread text an error quotes.
inline constexpr std::size_t kErrorTextCharacters = 15;

// A script, or the first 15 characters (a byte that is not valid UTF-8 counts as one) from where
// reading stopped. The empty text is the default script.
ScriptReadResult parse_step_script(std::string_view text);

// A script, or the first 15 characters from where reading stopped. The text must begin with "!";
// "!" alone is the default script.
ScriptReadResult parse_norm_script(std::string_view text);

}  // namespace gameplay_sim
