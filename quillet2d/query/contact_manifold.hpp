// Persistent contact points between two (sub-)shapes, carried from step to step by feature ids.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/containers/inline_list.hpp"
#include "quillet2d/math.hpp"

namespace quillet2d {

// Solver impulses of one contact point; written by the solver, carried over by the generators.
struct ContactData {
  float normal_impulse = 0.0f;
  float friction_impulse = 0.0f;
  float warm_normal_impulse = 0.0f;
  float warm_friction_impulse = 0.0f;
  constexpr bool operator==(const ContactData&) const = default;
};

struct TrackedContact {
  Point2 local_p1;  // on shape 1, in shape 1's frame
  Point2 local_p2;  // on shape 2, in shape 2's frame
  float dist = 0.0f;  // negative when penetrating
  uint32_t fid1 = 0;  // packed feature ids, 0 when unknown
  uint32_t fid2 = 0;
  ContactData data;

  // Exchanges the roles of the two shapes (points and ids; the distance is symmetric).
  constexpr void flip() {
    Point2 p = local_p1;
    local_p1 = local_p2;
    local_p2 = p;
    uint32_t f = fid1;
    fid1 = fid2;
    fid2 = f;
  }
  constexpr bool operator==(const TrackedContact&) const = default;
};

using ContactPoints = platform::InlineList<TrackedContact, 2>;

// The contacts of one pair of (sub-)shapes. Shape 1 and shape 2 are always the pair's collider 1 and
// collider 2 (or parts of them), whatever order a generator works in internally.
struct ContactManifold {
  ContactPoints points;
  Vector2 local_n1;  // shape 1 toward shape 2, in shape 1's frame
  Vector2 local_n2;  // shape 2 toward shape 1, in shape 2's frame
  uint32_t subshape1 = 0;
  uint32_t subshape2 = 0;
  std::optional<Isometry> subshape_pos1;
  std::optional<Isometry> subshape_pos2;
};

}  // namespace quillet2d
