// Small levels built in code for the level simulation's tests, scripts from their step form, and a
// hash of the rocket's pose bits tick by tick.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/script.hpp"
#include "platform/dmath/dmath.hpp"

namespace level_sim_test {

using namespace gameplay_sim;

inline Iso2d pose_at(float x, float y, float degrees = 0.0f) {
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(degrees * 0.017453292f);
  return Iso2d{sc.cos, sc.sin, x, y};
}

inline LevelItem box(float x, float y, float half_width, float half_height, float degrees = 0.0f) {
  return LevelItem{LevelItem::BoxPlatform{pose_at(x, y, degrees), half_width, half_height}};
}
inline LevelItem crystal(float x, float y) { return LevelItem{LevelItem::Crystal{{x, y}}}; }
inline LevelItem trap(float x, float y) { return LevelItem{LevelItem::Trap{{x, y}}}; }
inline LevelItem exit_at(float x, float y) { return LevelItem{LevelItem::LevelExit{{x, y}}}; }
// A platform the way the built-in levels write one: segment k joins points 2k and 2k + 1.
inline LevelItem platform_of(std::vector<LevelPoint> points, std::vector<LevelPoint> outline = {}) {
  LevelItem::Platform p;
  for (uint32_t k = 0; 2 * k + 1 < points.size(); ++k) p.indices.push_back({2 * k, 2 * k + 1});
  p.points = std::move(points);
  p.visual_shape = std::move(outline);
  return LevelItem{std::move(p)};
}

inline Level level_of(Iso2d rocket, std::vector<LevelItem> items) {
  return Level{"test", "Test", rocket, std::move(items)};
}

inline Script script_of(std::string_view step_form) {
  ScriptReadResult r = Script::from_step_string(step_form);
  if (auto* e = std::get_if<ScriptReadError>(&r)) ADD_FAILURE() << "bad test script at " << e->text;
  return std::get_if<Script>(&r) ? std::get<Script>(r) : Script();
}

// The reference script that the runner's example and the tutorial goldens share.
inline Script tutorial_reference_script() {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/tools/kestrava_sim/examples/tutorial.txt");
  std::string text;
  std::getline(in, text);
  return script_of(text);
}

// FNV-1a over the bits of each pose, in order.
struct PoseHash {
  uint64_t value = 14695981039346656037ull;
  void add(uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      value ^= (word >> (8 * i)) & 0xFFu;
      value *= 1099511628211ull;
    }
  }
  void add(const quillet2d::Isometry& p) {
    add(std::bit_cast<uint32_t>(p.rotation.re));
    add(std::bit_cast<uint32_t>(p.rotation.im));
    add(std::bit_cast<uint32_t>(p.translation.x));
    add(std::bit_cast<uint32_t>(p.translation.y));
  }
};

// Collider handles as the world hands them out in a fresh simulation.
inline ColliderHandle collider_at(uint32_t index) { return ColliderHandle{platform::Index{index, 0}}; }
inline RigidBodyHandle body_at(uint32_t index) { return RigidBodyHandle{platform::Index{index, 0}}; }

inline const tavorn2d::dynamics::PhysicsBody& rocket_body(const LevelSim& sim) {
  return sim.world.bodies[sim.rocket.body];
}

inline bool probe_touches(const LevelSim& sim, std::size_t side) {
  for (const tavorn2d::geometry::ContactPair& pair : sim.world.narrow_phase.contact_pairs_with(sim.rocket.probes[side])) {
    if (pair.has_active_contacts) return true;
  }
  return false;
}

inline std::vector<SimEvent::SideTouch> side_touches(const StepResult& r) {
  std::vector<SimEvent::SideTouch> out;
  for (const SimEvent& e : r.events) {
    if (const auto* t = std::get_if<SimEvent::SideTouch>(&e.value)) out.push_back(*t);
  }
  return out;
}

inline std::vector<ColliderHandle> collected(const StepResult& r) {
  std::vector<ColliderHandle> out;
  for (const SimEvent& e : r.events) {
    if (const auto* c = std::get_if<SimEvent::CrystalCollected>(&e.value)) out.push_back(c->collider);
  }
  return out;
}

}  // namespace level_sim_test
