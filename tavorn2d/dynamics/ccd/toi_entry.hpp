// One predicted impact between two colliders within a step, how it is computed from the pair's
// motions, and the queue that hands impacts out earliest first.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/geometry/collider.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::dynamics::ccd {

using geometry::Collider;
using geometry::ColliderHandle;

struct ToiEntry {
  float toi = 0.0f;  // from the start of the step, in seconds
  ColliderHandle c1;
  ColliderHandle c2;
  std::optional<RigidBodyHandle> b1;  // the colliders' parents when the entry was made
  std::optional<RigidBodyHandle> b2;
  // The pair only overlaps (a sensor) or has no contact response: it freezes nothing.
  bool is_pseudo_intersection_test = false;

  // The first time in [start_time, end_time] at which the two colliders touch, each following its
  // body's motion over the step (a CCD-active body its mean step velocity, another body at rest at
  // its next pose, a frozen body at rest at its frozen time). None when neither has a body, when the
  // pair cannot close the gap in the time, or when the cast finds no hit or is not supported.
  static std::optional<ToiEntry> from_collider_pair(const quillet2d::QueryDispatcher& dispatcher, ColliderHandle c1,
                                                    ColliderHandle c2, const Collider& co1, const Collider& co2,
                                                    const PhysicsBody* b1, const PhysicsBody* b2,
                                                    std::optional<float> frozen1, std::optional<float> frozen2,
                                                    float start_time, float end_time, float smallest_dist);
};

// A binary min-heap on toi. Entries of equal toi leave in the order this exact procedure gives: a
// pop moves the last entry to the root, walks the hole down to the bottom always into the child of
// smaller toi (the right one on ties or NaN), then lifts the entry while strictly smaller than its
// parent.
class ImpactQueue {
 public:
  void push(const ToiEntry& entry);
  std::optional<ToiEntry> pop();
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  void sift_up(std::size_t start, std::size_t pos);

  std::vector<ToiEntry> entries_;
};

}  // namespace tavorn2d::dynamics::ccd
