// The reference script of every built-in level and of the tutorial, with the tick it finishes at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/tests/play_fixture.hpp"
#include "gameplay_sim/level.hpp"
#include "gameplay_sim/script.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"

namespace kestrava::test_support {

inline const std::string kSolutions = std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/";

struct Reference {
  std::string id;
  bool tutorial = false;
  gameplay_sim::Script script;
  uint32_t tick = 0;
};

// The tutorial first, then the built-in levels in list order.
inline std::vector<Reference> references() {
  std::vector<Reference> out;
  auto add = [&](const std::string& id, bool tutorial) {
    const auto text = read_text_file(kSolutions + id + ".txt");
    const auto tick = read_text_file(kSolutions + id + ".tick");
    if (!text || !tick) {
      ADD_FAILURE() << "no reference script for " << id;
      return;
    }
    out.push_back({id, tutorial, script_from(*text), static_cast<uint32_t>(std::stoul(*tick))});
  };
  add(krlevels::tutorial_level().id, true);
  for (std::string_view id : krlevels::built_in_level_ids()) add(std::string(id), false);
  return out;
}

inline gameplay_sim::Level level_of(const Reference& ref) {
  if (ref.tutorial) return krlevels::tutorial_level();
  return krlevels::built_in_levels().levels.at(ref.id);
}

}  // namespace kestrava::test_support
