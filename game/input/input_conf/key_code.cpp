// Name lookup of the key code set.
#include "game/input/input_conf/key_code.hpp"

namespace kestrava::input_conf {

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  // Index 0 is "Unidentified", which names no code.
  for (size_t i = 1; i < key_code_names.size(); ++i) {
    if (key_code_names[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

}  // namespace kestrava::input_conf
