// Building the contact-force event of a pair and forwarding events to channels.
#include "tavorn2d/pipeline/event_handler.hpp"

#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"

namespace tavorn2d::pipeline {

namespace {

// The dynamics' guarded reciprocal.
float inv(float x) { return (x >= -1e-20f && x <= 1e-20f) ? 0.0f : 1.0f / x; }

}  // namespace

// The flags are printed as their raw bit sum, so a sensor pair that ended through a removal shows
// as "flags 3" (1 + 2).
std::ostream& operator<<(std::ostream& os, const CollisionEvent& e) {
  return os << (e.kind == CollisionEventKind::Started ? "Started(" : "Stopped(") << e.collider1 << ", "
            << e.collider2 << ", flags " << e.flags.bits << ")";
}

// Gathers impulses over all manifolds first and turns them into forces once at the end. One
// manifold with normal (0, 1) and point impulses 0.3 and 0.1 at dt 0.02 gives a force_total of (0,
// 20) and a peak_magnitude of 15.
ContactForceEvent contact_force_event_of(float dt, const ContactPair& pair, float total_force_magnitude) {
  ContactForceEvent event;
  event.collider1 = pair.collider1;
  event.collider2 = pair.collider2;
  // A plain sum that ignores direction when it comes from emit_contact_force_events, so it can
  // exceed the length of force_total: manifolds pushing 10 along (1, 0) and 10 along (-1, 0) give
  // 20 here and a zero force_total.
  event.force_magnitude = total_force_magnitude;
  for (const auto& manifold : pair.manifolds) {
    float sum = 0.0f;
    for (const auto& point : manifold.points) {
      const float impulse = point.data.normal_impulse;
      // The strict comparison keeps the first of several equal peaks.
      if (impulse > event.peak_magnitude) {
        event.peak_magnitude = impulse;
        event.peak_direction = manifold.data.normal;
      }
      sum += impulse;
    }
    event.force_total += manifold.data.normal * sum;
  }
  // A zero dt yields a zero factor, so the forces become 0 instead of infinite.
  const float inv_dt = inv(dt);
  event.force_total *= inv_dt;
  event.peak_magnitude *= inv_dt;
  return event;
}

void emit_contact_force_events(float dt, const dynamics::RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                               const geometry::NarrowPhase& narrow_phase, std::span<const uint32_t> contact_pairs,
                               PhysicsEvents& events) {
  const float inv_dt = inv(dt);
  // MAXF stands for "no threshold", which lets the minimum below pick the flagged collider's value
  // when only one of the two asks for events.
  const auto threshold_of = [](const geometry::Collider& c) {
    return (c.events & geometry::EventFlags::CONTACT_FORCE_EVENTS) != 0 ? c.force_event_threshold : quillet2d::MAXF;
  };
  for (uint32_t k : contact_pairs) {
    const ContactPair& pair = narrow_phase.contact_pair_at_index(k);
    const float threshold = quillet2d::min_num(threshold_of(colliders[pair.collider1]),
                                               threshold_of(colliders[pair.collider2]));
    // Skips the summing when neither collider wants force events; the negated form also skips a
    // NaN threshold.
    if (!(threshold < quillet2d::MAXF)) continue;
    float sum = 0.0f;
    for (const auto& manifold : pair.manifolds) {
      float manifold_sum = 0.0f;
      for (const auto& point : manifold.points) manifold_sum += point.data.normal_impulse;
      sum += manifold_sum;
    }
    const float magnitude = sum * inv_dt;
    // Strictly greater: a force equal to the threshold reports nothing.
    if (magnitude > threshold) events.handle_contact_force_event(dt, bodies, colliders, pair, magnitude);
  }
}

void ChannelEventCollector::handle_collision_event(const dynamics::RigidBodySet&, const geometry::ColliderSet&,
                                                   const CollisionEvent& event, const ContactPair*) {
  collision_sender_.send(event);
}

void ChannelEventCollector::handle_contact_force_event(float dt, const dynamics::RigidBodySet&,
                                                       const geometry::ColliderSet&, const ContactPair& contact_pair,
                                                       float total_force_magnitude) {
  contact_force_sender_.send(contact_force_event_of(dt, contact_pair, total_force_magnitude));
}

}  // namespace tavorn2d::pipeline
