// Impact times of collider pairs, and the impact queue.
#include "tavorn2d/dynamics/ccd/toi_entry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/fatal.hpp"

namespace tavorn2d::dynamics::ccd {

namespace {

// The order of the cases matters. Without a body the motion is the identity, so the collider's own
// position later stands as its world pose. The freeze comes last, so it applies to whichever
// motion was chosen.
quillet2d::RigidMotion motion_of(const PhysicsBody* body, std::optional<float> frozen) {
  quillet2d::RigidMotion m = quillet2d::RigidMotion::identity();
  if (body != nullptr) {
    if (body->ccd_active) {
      m = quillet2d::RigidMotion{body->position, body->local_mass_properties.local_com,
                                 body->mean_step_velocity.linvel, body->mean_step_velocity.angvel};
    } else {
      m = quillet2d::RigidMotion::constant(body->next_position);
    }
  }
  if (frozen) m.freeze(*frozen);
  return m;
}

}  // namespace

std::optional<ToiEntry> ToiEntry::from_collider_pair(const quillet2d::QueryDispatcher& dispatcher, ColliderHandle c1,
                                                     ColliderHandle c2, const Collider& co1, const Collider& co2,
                                                     const PhysicsBody* b1, const PhysicsBody* b2,
                                                     std::optional<float> frozen1, std::optional<float> frozen2,
                                                     float start_time, float end_time, float smallest_dist) {
  // Written as a negated <= so that a NaN time also stops here instead of reaching the cast.
  if (!(start_time <= end_time)) platform::fatal("internal error: an impact search starts after it ends");
  if (b1 == nullptr && b2 == nullptr) return std::nullopt;

  const auto velocity_of = [](const PhysicsBody* b, std::optional<float> frozen) {
    return (b == nullptr || frozen) ? BodyVelocity{} : b->mean_step_velocity;
  };
  const BodyVelocity vel1 = velocity_of(b1, frozen1);
  const BodyVelocity vel2 = velocity_of(b2, frozen2);
  const float reach1 = b1 != nullptr ? b1->max_reach : 0.0f;
  const float reach2 = b2 != nullptr ? b2->max_reach : 0.0f;
  // The relative linear speed plus, for each body, the rim speed at its reach. With a linear
  // difference of 10, one body turning at 2 with a reach of 0.5 and the other not turning, this
  // gives 11.
  const float max_vel = (vel2.linvel - vel1.linvel).norm() + std::fabs(vel1.angvel) * reach1 +
                        std::fabs(vel2.angvel) * reach2;

  // A pair may skip the cast only when neither can sink deeper than the thinner of the two: the sum
  // would let a small fast body go most of the way into a thick one.
  const float thickness = std::min(co1.shape->ccd_thickness(), co2.shape->ccd_thickness());
  const bool pseudo = co1.is_sensor || co2.is_sensor || !co1.solver_groups.test(co2.solver_groups);
  // Too slow to close the gap within the time: no cast needed.
  const float gap = smallest_dist > 0.0f ? smallest_dist : 0.0f;
  // With 0.01 s left, a thickness of 0.1 and a gap of 0.05, a speed of 10 covers 0.1 < 0.15 and is
  // skipped, while 20 covers 0.2 and is cast. Overlapping pairs (negative distance) count as gap
  // 0.
  if ((end_time - start_time) * max_vel < thickness + gap) return std::nullopt;

  quillet2d::RigidMotion m1 = motion_of(b1, frozen1);
  quillet2d::RigidMotion m2 = motion_of(b2, frozen2);
  // Turns each body's motion into its collider's. A parentless collider brings its world position
  // instead, which is right only on top of the identity motion, so b1 and b2 must be null for such
  // colliders.
  m1 = m1.prepend_pose(co1.parent ? co1.parent->relative_pose : co1.position);
  m2 = m2.prepend_pose(co2.parent ? co2.parent->relative_pose : co2.position);

  const auto hit = dispatcher.cast_shapes_nonlinear(m1, *co1.shape, m2, *co2.shape, start_time, end_time, pseudo);
  if (!hit.is_ok() || !hit.value()) return std::nullopt;
  ToiEntry entry;
  entry.toi = hit.value()->time_of_impact;
  entry.c1 = c1;
  entry.c2 = c2;
  if (co1.parent) entry.b1 = co1.parent->handle;
  if (co2.parent) entry.b2 = co2.parent->handle;
  entry.is_pseudo_intersection_test = pseudo;
  return entry;
}

void ImpactQueue::push(const ToiEntry& entry) {
  entries_.push_back(entry);
  sift_up(0, entries_.size() - 1);
}

// Shifts later parents down and writes the moving entry once at the end. Pushing 0.1 onto [0.2,
// 0.5, 0.3] moves 0.5 to slot 3 and 0.2 to slot 1, giving [0.1, 0.2, 0.3, 0.5].
void ImpactQueue::sift_up(std::size_t start, std::size_t pos) {
  ToiEntry moving = entries_[pos];
  while (pos > start) {
    const std::size_t parent = (pos - 1) / 2;
    if (!(moving.toi < entries_[parent].toi)) break;
    entries_[pos] = entries_[parent];
    pos = parent;
  }
  entries_[pos] = moving;
}

std::optional<ToiEntry> ImpactQueue::pop() {
  if (entries_.empty()) return std::nullopt;
  ToiEntry item = entries_.back();
  entries_.pop_back();
  if (entries_.empty()) return item;
  // The earliest entry is now in item, and the former last one sits at the root waiting for its
  // place.
  std::swap(item, entries_[0]);

  // Hole to the bottom, then the entry back up.
  const std::size_t end = entries_.size();
  const ToiEntry moving = entries_[0];
  std::size_t pos = 0;
  std::size_t child = 1;
  // Runs while the hole has two children. The end >= 2 test keeps the unsigned end - 2 from
  // wrapping when one entry is left.
  while (end >= 2 && child <= end - 2) {
    if (!(entries_[child].toi < entries_[child + 1].toi)) child += 1;
    entries_[pos] = entries_[child];
    pos = child;
    child = 2 * pos + 1;
  }
  // A left child without a sibling, which the loop cannot compare, still has to move up.
  if (child == end - 1) {
    entries_[pos] = entries_[child];
    pos = child;
  }
  // sift_up reads the entry from this slot, so it must be written first.
  entries_[pos] = moving;
  sift_up(0, pos);
  return item;
}

}  // namespace tavorn2d::dynamics::ccd
