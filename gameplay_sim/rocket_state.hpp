// The rocket as the physics world sees it: one dynamic body carrying a hull, a centre sensor and, on
// each engine side, a side ball, a fan of five leg segments and a probe ball; the handles the level
// step needs, and each side's current contact with the level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "gameplay_sim/level.hpp"
#include "quillet2d/math.hpp"
#include "tavorn2d/data/user_data.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
}
namespace tavorn2d::geometry {
class ColliderSet;
}

namespace gameplay_sim {

using quillet2d::Point2;
using quillet2d::Vector2;
using tavorn2d::dynamics::RigidBodyHandle;
using tavorn2d::geometry::ColliderHandle;

// Side 0 is engine A (left), side 1 engine B (right).
inline constexpr std::size_t kSideCount = 2;
inline constexpr std::size_t kLegsPerSide = 5;

// Leg directions in the body frame, side A then side B (B mirrors A in x), row i for leg i.
inline constexpr std::array<std::array<Vector2, kLegsPerSide>, kSideCount> kLegDirections{{
    {{{0.0f, -1.0f}, {-0.38268f, -0.92388f}, {-0.70711f, -0.70711f}, {-0.92388f, -0.38268f}, {-1.0f, 0.0f}}},
    {{{0.0f, -1.0f}, {0.38268f, -0.92388f}, {0.70711f, -0.70711f}, {0.92388f, -0.38268f}, {1.0f, 0.0f}}},
}};

// Where each side's ball, legs and probe sit on the body.
inline constexpr std::array<Point2, kSideCount> kSideAnchors{{{-0.303883f, -0.2832f}, {0.303883f, -0.2832f}}};

// The hull polygon in the body frame, counter-clockwise from the nose.
inline constexpr std::array<Point2, 8> kHullVertices{{
    {0.0f, 0.539786f},
    {-0.204028f, 0.367195f},
    {-0.446661f, -0.074642f},
    {-0.434786f, -0.263907f},
    {0.0f, -0.310538f},
    {0.434786f, -0.263907f},
    {0.446661f, -0.074642f},
    {0.204028f, 0.367195f},
}};

inline constexpr float kHullMass = 0.5f;
inline constexpr float kCenterSensorRadius = 0.01f;
inline constexpr float kSideBallRadius = 0.13f;
inline constexpr float kProbeExtraRadius = 0.05f;
inline constexpr float kLegInnerLength = 0.13f;  // doubled: the leg reaches 0.26 inwards
inline constexpr float kLegOuterLength = 0.16f;
inline constexpr float kLowerBallRadius = 0.329f;
inline constexpr Point2 kLowerBallCenter{0.0f, -0.05f};

// Collision groups: the rocket's solid parts and the level's solids and pickups share group 1; the
// centre sensor and the exits share group 4.
inline constexpr uint32_t kSolidGroup = 1;
inline constexpr uint32_t kExitGroup = 4;

// The user data that marks the rocket's special colliders (every other collider has 0). A leg holds
// 5 * side + row in its low bits, a probe its side.
inline constexpr uint64_t kLegMark = uint64_t{1} << 63;    // bit 127 of the 128-bit value
inline constexpr uint64_t kProbeMark = uint64_t{1} << 62;  // bit 126
inline constexpr tavorn2d::data::UserData leg_user_data(std::size_t side, std::size_t row) {
  return {uint64_t{5} * side + row, kLegMark};
}
inline constexpr tavorn2d::data::UserData probe_user_data(std::size_t side) { return {side, kProbeMark}; }
inline constexpr bool is_leg(const tavorn2d::data::UserData& u) { return (u.high & kLegMark) != 0; }
inline constexpr bool is_probe(const tavorn2d::data::UserData& u) { return (u.high & kProbeMark) != 0; }

// A side's deepest contact: the point on the touched collider and the normal on its side, world frame.
struct SideContact {
  Point2 point;
  Vector2 normal;
  bool operator==(const SideContact&) const = default;
};

struct SimRocket {
  // The five leg segments of each side, in direction-table order.
  std::array<std::array<ColliderHandle, kLegsPerSide>, kSideCount> legs{};
  // Maintained by the level step; absent until a side first touches something.
  std::array<std::optional<SideContact>, kSideCount> contacts{};
  RigidBodyHandle body;
  ColliderHandle hull;
  ColliderHandle center;
  std::array<ColliderHandle, kSideCount> probes{};

  // Inserts the body and its seventeen colliders into the world (in an order that fixes their
  // handles: hull, centre sensor, side balls A and B, legs A, legs B, probes A and B, lower ball).
  // (`new` in other spellings; C++ reserves the word.)
  static SimRocket new_rocket(const Iso2d& pose, tavorn2d::dynamics::RigidBodySet& bodies,
                              tavorn2d::geometry::ColliderSet& colliders);

  bool has_contact() const { return contacts[0].has_value() || contacts[1].has_value(); }
};

}  // namespace gameplay_sim
