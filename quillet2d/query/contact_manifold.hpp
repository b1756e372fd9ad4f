// Persistent contact points between two (sub-)shapes, carried from step to step by feature ids, and
// the per-manifold data the dynamics fills in for its solver.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/containers/generational_index.hpp"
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

// What the solver does with a manifold.
struct ManifoldFlags {
  static constexpr uint32_t SOLVE = 1;

  // What a pair gets when no hook decides otherwise.
  uint32_t bits = SOLVE;

  static constexpr ManifoldFlags empty() { return {0}; }
  static constexpr ManifoldFlags solve() { return {SOLVE}; }
  constexpr bool contains(uint32_t flag) const { return (bits & flag) == flag; }
  constexpr bool operator==(const ManifoldFlags&) const = default;
};

// One contact point as the solver sees it, built from a manifold point by the narrow phase.
struct SolverContact {
  uint8_t contact_id = 0;  // index of the source point in the manifold
  Point2 point;            // world space, midway between the two contact points
  Vector2 tangent_velocity;
  float dist = 0.0f;  // signed distance minus both contact skins
  float friction = 0.0f;
  float restitution = 0.0f;
  float warm_normal_impulse = 0.0f;
  float warm_friction_impulse = 0.0f;
  bool is_new = false;
  constexpr bool operator==(const SolverContact&) const = default;
};

// The narrow phase's part of a manifold. Everything is zero in a new manifold; the narrow phase
// fills it on every update.
struct ContactManifoldData {
  // The parent bodies of the pair's colliders at the last update. The dynamics keeps its rigid-body
  // handles here; this layer sees only the slot and generation.
  std::optional<platform::Index> body1;
  std::optional<platform::Index> body2;
  ManifoldFlags flags = ManifoldFlags::empty();
  Vector2 normal;  // local_n1 turned into world space
  std::vector<SolverContact> solver_contacts;
  int16_t relative_dominance = 0;
  uint32_t user_data = 0;
  bool operator==(const ContactManifoldData&) const = default;
};

// The contacts of one pair of (sub-)shapes. Shape 1 and shape 2 are always the pair's collider 1 and
// collider 2 (or parts of them), whatever order a generator works in internally.
struct ContactManifold {
  ContactPoints points;
  Vector2 local_n1;  // shape 1 toward shape 2, in shape 1's frame
  Vector2 local_n2;  // shape 2 toward shape 1, in shape 2's frame
  // The part of a composite shape this manifold belongs to; 0 for a shape that is not composite.
  uint32_t subshape1 = 0;
  uint32_t subshape2 = 0;
  // The part's pose within its composite, when the composite gives one.
  std::optional<Isometry> subshape_pos1;
  std::optional<Isometry> subshape_pos2;
  ContactManifoldData data;

  ContactManifold() = default;
  ContactManifold(uint32_t subshape1_, uint32_t subshape2_, std::optional<Isometry> subshape_pos1_,
                  std::optional<Isometry> subshape_pos2_)
      : subshape1(subshape1_), subshape2(subshape2_), subshape_pos1(subshape_pos1_), subshape_pos2(subshape_pos2_) {}

  // A manifold that takes over `old`'s points (leaving it with none) and copies everything else. It
  // moves a part pair's manifold from the previous update's list into the new one.
  static ContactManifold carry_over(ContactManifold& old) {
    ContactManifold m;
    m.points = old.points;
    old.points.clear();
    m.local_n1 = old.local_n1;
    m.local_n2 = old.local_n2;
    m.subshape1 = old.subshape1;
    m.subshape2 = old.subshape2;
    m.subshape_pos1 = old.subshape_pos1;
    m.subshape_pos2 = old.subshape_pos2;
    m.data = old.data;
    return m;
  }

  bool operator==(const ContactManifold&) const = default;
};

}  // namespace quillet2d
