// The fast-body test, the two impact searches over the solver's own scene tree, the sensor crossings,
// and the clamp of next poses.
#include "tavorn2d/dynamics/ccd/ccd_solver.hpp"

#include <cmath>
#include <set>

#include "platform/fatal.hpp"
#include "quillet2d/partitioning/aabb4.hpp"
#include "tavorn2d/dynamics/ccd/predicted_pose.hpp"

namespace tavorn2d::dynamics::ccd {

using geometry::ColliderSet;
using quillet2d::Aabb;
using quillet2d::Aabb4;
using quillet2d::Isometry;

// The first time given for a body wins. Entries are only appended, never removed, so the positions
// stored in `index_` stay valid while `entries_` keeps the order of freezing.
bool FrozenBodies::insert(RigidBodyHandle body, float time) {
  if (index_.contains(body)) return false;
  index_.emplace(body, entries_.size());
  entries_.emplace_back(body, time);
  return true;
}

// An empty answer means the body has not been stopped. The impact search reads it that way to
// decide whether a body can still move.
std::optional<float> FrozenBodies::time_of(RigidBodyHandle body) const {
  const auto it = index_.find(body);
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second].second;
}

namespace {

constexpr const char* NO_PARENT = "Could not find the ColliderParent component.";

// Unordered collider pairs by arena slot; generations are not part of the key.
class VisitedPairs {
 public:
  // True when the pair was not there yet.
  bool insert(ColliderHandle a, ColliderHandle b) {
    // The smaller slot goes first, so (7, 3) and (3, 7) both become the key (3, 7) and a pair
    // reached from either side counts once.
    const uint32_t i = a.index.index;
    const uint32_t j = b.index.index;
    return pairs_.emplace(i < j ? i : j, i < j ? j : i).second;
  }

 private:
  std::set<std::pair<uint32_t, uint32_t>> pairs_;
};

// Calls `visit(handle)` for every collider of the tree whose box meets `box`.
template <typename Visit>
void for_each_candidate(const pipeline::QueryPipeline& pipeline, const Aabb& box, Visit&& visit) {
  // The box is repeated in four lanes so that one test compares it with all four boxes of a tree
  // node.
  const Aabb4 query = Aabb4::splat(box);
  pipeline.qbvh().traverse_depth_first([&](const Aabb4& lanes, const auto& leaves) {
    const quillet2d::Mask4 mask = lanes.intersects(query);
    if (leaves) {
      for (int j = 0; j < 4; ++j) {
        // A leaf can have unfilled lanes, so the pointer is tested as well as the mask.
        if (mask[j] && (*leaves)[j] != nullptr) visit(*(*leaves)[j]);
      }
    }
    return quillet2d::VisitStatus::continue_with(mask);
  });
}

// Pairs the impact searches never look at: two colliders without bodies, two colliders of one body,
// and colliders whose collision groups keep them apart.
bool pair_filtered_out(const Collider& co1, const Collider& co2) {
  if (!co1.parent && !co2.parent) return true;
  // Both parents must exist before their handles are compared; a collider without a body can still
  // be hit by one that has a body.
  if (co1.parent && co2.parent && co1.parent->handle == co2.parent->handle) return true;
  // Only the collision groups are tested here. Solver groups and sensors are left to the caller,
  // because the two searches treat them differently.
  return !co1.collision_groups.test(co2.collision_groups);
}

// The smallest distance of the pair's current contact points; 0 without any.
float smallest_dist(const geometry::NarrowPhase& narrow_phase, ColliderHandle c1, ColliderHandle c2) {
  const geometry::ContactPair* pair = narrow_phase.contact_pair(c1, c2);
  if (pair == nullptr) return 0.0f;
  bool any = false;
  float best = 0.0f;
  for (const quillet2d::ContactManifold& m : pair->manifolds) {
    for (const auto& point : m.points) {
      // `any` lets the first point replace the initial 0. With distances 0.02 and 0.05 the answer
      // is 0.02, where a plain minimum starting from 0 would stay at 0.
      if (!any || point.dist < best) best = point.dist;
      any = true;
    }
  }
  return best;
}

const PhysicsBody* parent_body_lenient(const RigidBodySet& bodies, const Collider& collider) {
  return collider.parent ? bodies.get(collider.parent->handle) : nullptr;
}

// Null comes back only for a collider without a parent; the handle itself is indexed rather than
// looked up with `get`, so it must name a body in the set.
const PhysicsBody* parent_body_checked(const RigidBodySet& bodies, const Collider& collider) {
  return collider.parent ? &bodies[collider.parent->handle] : nullptr;
}

const geometry::ColliderParent& parent_of(const Collider& collider) {
  if (!collider.parent) platform::fatal(NO_PARENT);
  return *collider.parent;
}

}  // namespace

bool CcdSolver::mark_fast_bodies(float dt, std::span<const RigidBodyHandle> active_bodies, RigidBodySet& bodies,
                                 bool include_forces) const {
  bool any = false;
  for (RigidBodyHandle handle : active_bodies) {
    PhysicsBody& body = bodies[handle];
    // Skipping here leaves `ccd_active` as it was, so a body that does not ask for the test is
    // neither marked nor cleared.
    if (!body.ccd_enabled) continue;
    const Vector2 v = body.mean_step_velocity.linvel;
    const float w = body.mean_step_velocity.angvel;
    const float d = body.max_reach;
    const float k = body.min_thickness;
    bool fast = false;
    if (include_forces) {
      // The force is not divided by the mass, and the sum is not scaled by dt.
      const Vector2 lin = v + body.force * dt;
      const float ang = w + body.torque * dt;
      fast = lin.norm() + std::fabs(ang) * d > k / 10.0f;
    } else {
      // Speed plus |w| times the reach bounds how fast a point of the body can travel. With k =
      // 0.5 the limit is 0.05: at dt = 1/60 and no spin, a speed of 6 covers 0.1 and is fast,
      // while a speed of 2 covers about 0.033 and is not.
      fast = (v.norm() + std::fabs(w) * d) * dt > k / 10.0f;
    }
    // Written for both outcomes, so a mark left by an earlier call is cleared once the body slows
    // down.
    body.ccd_active = fast;
    any = any || fast;
  }
  return any;
}

std::optional<float> CcdSolver::earliest_impact_time(float dt, std::span<const RigidBodyHandle> active_bodies,
                                                     const RigidBodySet& bodies, const ColliderSet& colliders,
                                                     const geometry::NarrowPhase& narrow_phase) {
  // Both searches refill the same tree, each for its own kind of motion, so the refresh must come
  // before the first query and no search can rely on what the other left.
  query_pipeline_.update_with_predicted_motion(bodies, colliders, dt);
  const quillet2d::QueryDispatcher& dispatcher = *query_pipeline_.query_dispatcher();
  // Starts at the full step and only shrinks. It is also the time limit passed to each cast, so
  // later pairs are searched only up to the best impact found so far.
  float min_toi = dt;
  VisitedPairs visited;

  for (RigidBodyHandle handle : active_bodies) {
    const PhysicsBody& body = bodies[handle];
    if (!body.ccd_active) continue;
    const Isometry predicted = predicted_pose(body, dt);
    for (ColliderHandle c1 : body.colliders()) {
      const Collider& co1 = colliders[c1];
      const geometry::ColliderParent& parent = parent_of(co1);
      if (co1.is_sensor) continue;
      const Aabb box = co1.shape->swept_aabb(co1.position, predicted * parent.relative_pose);
      for_each_candidate(query_pipeline_, box, [&](ColliderHandle c2) {
        if (c2 == c1) return;
        // Two active bodies each find the other's colliders; without this the same pair would be
        // cast twice.
        if (!visited.insert(c1, c2)) return;
        const Collider& co2 = colliders[c2];
        if (pair_filtered_out(co1, co2)) return;
        // Sensors and pairs kept apart by their solver groups do not stop a body, so they must not
        // shorten the step.
        if (co1.is_sensor || co2.is_sensor || !co1.solver_groups.test(co2.solver_groups)) return;
        const auto entry = ToiEntry::from_collider_pair(dispatcher, c1, c2, co1, co2, &body,
                                                        parent_body_lenient(bodies, co2), std::nullopt, std::nullopt,
                                                        0.0f, min_toi, smallest_dist(narrow_phase, c1, c2));
        // Comparisons with NaN are false, so without the explicit test a NaN minimum could never
        // be replaced.
        if (entry && (std::isnan(min_toi) || entry->toi < min_toi)) min_toi = entry->toi;
      });
    }
  }
  // Strictly earlier: an impact at exactly dt gives no answer, as the full step already ends
  // there.
  if (min_toi < dt) return min_toi;
  return std::nullopt;
}

// Works in three stages: queue the first impacts of the active bodies, pop them in time order
// while freezing bodies and casting again around them, then report the sensors that were crossed.
// Next poses are only read here; `clamp_to_impacts` changes them afterwards.
std::optional<FrozenBodies> CcdSolver::predict_impacts(float dt, std::span<const RigidBodyHandle> active_bodies,
                                                       const RigidBodySet& bodies, const ColliderSet& colliders,
                                                       const geometry::NarrowPhase& narrow_phase,
                                                       pipeline::PhysicsEvents& events) {
  query_pipeline_.update_with_next_positions(bodies, colliders);
  const quillet2d::QueryDispatcher& dispatcher = *query_pipeline_.query_dispatcher();
  ImpactQueue queue;
  VisitedPairs visited;
  FrozenBodies frozen;

  for (RigidBodyHandle handle : active_bodies) {
    const PhysicsBody& body = bodies[handle];
    if (!body.ccd_active) continue;
    const Isometry predicted = predicted_pose(body, dt);
    for (ColliderHandle c1 : body.colliders()) {
      const Collider& co1 = colliders[c1];
      const geometry::ColliderParent& parent = parent_of(co1);
      const Aabb box = co1.shape->swept_aabb(co1.position, predicted * parent.relative_pose);
      for_each_candidate(query_pipeline_, box, [&](ColliderHandle c2) {
        if (c2 == c1) return;
        if (!visited.insert(c1, c2)) return;
        const Collider& co2 = colliders[c2];
        if (pair_filtered_out(co1, co2)) return;
        const auto entry = ToiEntry::from_collider_pair(
            dispatcher, c1, c2, co1, co2, parent_body_checked(bodies, co1), parent_body_checked(bodies, co2),
            std::nullopt, std::nullopt, 0.0f, dt, smallest_dist(narrow_phase, c1, c2));
        // Sensor pairs are queued too, unlike in `earliest_impact_time`, since their crossings are
        // reported at the end.
        if (entry && entry->toi <= dt) queue.push(*entry);
      });
    }
  }
  if (queue.empty()) return std::nullopt;

  std::vector<ToiEntry> pseudo_entries;
  std::vector<ColliderHandle> to_search;
  while (std::optional<ToiEntry> entry = queue.pop()) {
    // The negated comparison also catches a NaN time, which would pass a plain `toi > dt` test.
    if (!(entry->toi <= dt)) platform::fatal("internal error: an impact lies beyond the step");
    const auto due_to_freeze = [&](const std::optional<RigidBodyHandle>& b) {
      if (!b) return false;
      const PhysicsBody* body = bodies.get(*b);
      return body != nullptr && body->ccd_active && !frozen.time_of(*b);
    };
    // Both answers are taken before either body is frozen, so an impact between two moving bodies
    // stops both at the same time.
    const bool freeze1 = due_to_freeze(entry->b1);
    const bool freeze2 = due_to_freeze(entry->b2);
    // An entry goes stale when earlier impacts have already frozen the bodies it would stop.
    if (!freeze1 && !freeze2) continue;
    // Such an entry freezes nothing. It is set aside because where its colliders end up depends on
    // freezes still to come.
    if (entry->is_pseudo_intersection_test) {
      pseudo_entries.push_back(*entry);
      continue;
    }

    to_search.clear();
    for (const auto& [due, b] : {std::pair{freeze1, entry->b1}, std::pair{freeze2, entry->b2}}) {
      if (!due) continue;
      frozen.insert(*b, entry->toi);
      // Freezing a body changes what others meet on their way, so all its colliders are searched
      // again.
      const auto& attached = bodies[*b].colliders();
      to_search.insert(to_search.end(), attached.begin(), attached.end());
    }

    const float start = entry->toi;
    for (ColliderHandle c1 : to_search) {
      const Collider& co1 = colliders[c1];
      const geometry::ColliderParent& parent = parent_of(co1);
      const PhysicsBody& body = bodies[parent.handle];
      const Aabb box = co1.shape->swept_aabb(co1.position, body.next_position * parent.relative_pose);
      // No visited set here: a pair cast before must be cast again with the new freeze times. A
      // collider meeting itself is dropped by the same-body filter.
      for_each_candidate(query_pipeline_, box, [&](ColliderHandle c2) {
        const Collider& co2 = colliders[c2];
        if (pair_filtered_out(co1, co2)) return;
        const auto frozen_time = [&](const Collider& co) {
          return co.parent ? frozen.time_of(co.parent->handle) : std::nullopt;
        };
        const std::optional<float> frozen1 = frozen_time(co1);
        const std::optional<float> frozen2 = frozen_time(co2);
        const PhysicsBody* b1 = parent_body_lenient(bodies, co1);
        const PhysicsBody* b2 = parent_body_lenient(bodies, co2);
        // Worth a cast only while one side can still move.
        const bool moving1 = b1 != nullptr && b1->ccd_active && !frozen1;
        const bool moving2 = b2 != nullptr && b2->ccd_active && !frozen2;
        if (!moving1 && !moving2) return;
        const auto next = ToiEntry::from_collider_pair(dispatcher, c1, c2, co1, co2, b1, b2, frozen1, frozen2, start,
                                                       dt, smallest_dist(narrow_phase, c1, c2));
        if (next) queue.push(*next);
      });
    }
  }

  // A sensor crossed entirely within the step: no pass of the narrow phase ever sees it overlap.
  for (const ToiEntry& entry : pseudo_entries) {
    const Collider& co1 = colliders[entry.c1];
    const Collider& co2 = colliders[entry.c2];
    if (!co1.is_sensor && !co2.is_sensor) continue;
    // Next poses are not clamped yet, so a frozen body's end pose is integrated from its start
    // pose up to its freeze time.
    const auto end_pose = [&](const Collider& co) {
      if (!co.parent) return co.position;
      const PhysicsBody& body = bodies[co.parent->handle];
      if (const std::optional<float> t = frozen.time_of(co.parent->handle)) {
        return body.mean_step_velocity.integrate(*t, body.position, body.local_mass_properties.local_com) *
               co.parent->relative_pose;
      }
      return body.next_position * co.parent->relative_pose;
    };
    const auto intersects = [&](const Isometry& pos12) {
      const auto hit = dispatcher.intersection_test(pos12, *co1.shape, *co2.shape);
      // A test that fails for the two shapes counts as no overlap.
      return hit.is_ok() && hit.value();
    };
    const bool at_start = intersects(co1.position.inverse() * co2.position);
    const bool at_end = intersects(end_pose(co1).inverse() * end_pose(co2));
    // An overlap at either end is visible to the narrow phase, so only a complete crossing is
    // reported here.
    if (at_start || at_end) continue;
    if ((co1.events & 1u) == 0 && (co2.events & 1u) == 0) continue;
    const uint32_t flags = pipeline::CollisionEventFlags::SENSOR_PAIR;
    events.handle_collision_event(bodies, colliders, pipeline::CollisionEvent::started(entry.c1, entry.c2, flags),
                                  nullptr);
    events.handle_collision_event(bodies, colliders, pipeline::CollisionEvent::stopped(entry.c1, entry.c2, flags),
                                  nullptr);
  }
  // Can hold no entries, when only sensor crossings were found; clamping then changes nothing.
  return frozen;
}

void CcdSolver::clamp_to_impacts(float dt, RigidBodySet& bodies, const std::optional<FrozenBodies>& impacts) {
  if (!impacts) return;
  for (const auto& [handle, toi] : impacts->entries()) {
    PhysicsBody& body = bodies[handle];
    const BodyVelocity& v = body.mean_step_velocity;
    const float speed = v.linvel.norm() + std::fabs(v.angvel) * body.max_reach;
    // A body at rest gets an inverse of 0 instead of a division by zero, which makes its minimum
    // time 0.
    const float inv_speed = std::fabs(speed) <= 1.0e-20f ? 0.0f : 1.0f / speed;
    // A body never freezes earlier than this, so one already touching a wall still slides along it.
    float min_toi = 0.15f * body.min_thickness * inv_speed;
    // The minimum is kept within the step, and a NaN falls back to dt.
    if (std::isnan(min_toi)) {
      min_toi = dt;
    } else if (dt < min_toi) {
      min_toi = dt;
    }
    // With min_thickness 0.5 and speed 30 the minimum is 0.15 * 0.5 / 30 = 0.0025: an impact at
    // 0.001 is raised to 0.0025, one at 0.01 stays.
    const float t = (std::isnan(toi) || toi < min_toi) ? min_toi : toi;
    // Integrated from the start pose rather than from the old next pose, so the result replaces
    // the full motion instead of adding to it.
    body.next_position = v.integrate(t, body.position, body.local_mass_properties.local_com);
  }
}

}  // namespace tavorn2d::dynamics::ccd
