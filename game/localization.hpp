// Player-facing texts as English/Russian pairs, chosen by the Localization byte on every frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava::localization {

struct Text {
  std::string_view en;
  std::string_view ru;
};

// 1 is Russian; every other value reads as English.
inline std::string_view pick(uint8_t language, Text text) { return language == 1 ? text.ru : text.en; }

}  // namespace kestrava::localization
