// How the engine reports what happened during a step: collision events when two colliders start or
// stop touching (or a sensor starts or stops overlapping), and contact-force events when a pair
// pushes harder than its threshold. The level simulation's collector forwards both to channels.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "platform/channel/channel.hpp"
#include "quillet2d/math.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/contact_pair.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
}
namespace tavorn2d::geometry {
class ColliderSet;
class NarrowPhase;
}  // namespace tavorn2d::geometry

namespace tavorn2d::pipeline {

using geometry::ColliderHandle;
using geometry::ContactPair;

enum class CollisionEventKind : uint32_t {
  Started = 0,
  Stopped = 1,
};

struct CollisionEventFlags {
  // The pair involves a sensor.
  static constexpr uint32_t SENSOR_PAIR = 1;
  // The pair ended because one of its colliders was removed.
  static constexpr uint32_t COLLIDER_REMOVED = 2;

  uint32_t bits = 0;
  constexpr bool contains(uint32_t flag) const { return (bits & flag) == flag; }
  constexpr bool operator==(const CollisionEventFlags&) const = default;
};

struct CollisionEvent {
  CollisionEventKind kind = CollisionEventKind::Started;
  CollisionEventFlags flags;
  ColliderHandle collider1;
  ColliderHandle collider2;

  static constexpr CollisionEvent started(ColliderHandle c1, ColliderHandle c2, uint32_t flags) {
    return {CollisionEventKind::Started, {flags}, c1, c2};
  }
  static constexpr CollisionEvent stopped(ColliderHandle c1, ColliderHandle c2, uint32_t flags) {
    return {CollisionEventKind::Stopped, {flags}, c1, c2};
  }
  constexpr bool operator==(const CollisionEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const CollisionEvent& e);

// Forces are impulses divided by the step length, in world space. (Also known by the longer names
// total_force, max_force_direction, total_force_magnitude and max_force_magnitude.)
struct ContactForceEvent {
  ColliderHandle collider1;
  ColliderHandle collider2;
  // Sum over the manifolds of the normal times the manifold's summed point impulses.
  quillet2d::Vector2 force_total;
  // Normal of the manifold holding the largest single point impulse; (0, 0) when none is positive.
  quillet2d::Vector2 peak_direction;
  // As computed by the caller.
  float force_magnitude = 0.0f;
  // The largest single point impulse; 0 when none is positive.
  float peak_magnitude = 0.0f;
  constexpr bool operator==(const ContactForceEvent&) const = default;
};

// The receiver of the engine's events; called synchronously from inside the step. (The other
// spelling of this interface is EventHandler.)
class PhysicsEvents {
 public:
  virtual ~PhysicsEvents() = default;
  // `contact_pair` is given for contact pairs and null for sensor pairs.
  virtual void handle_collision_event(const dynamics::RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                                      const CollisionEvent& event, const ContactPair* contact_pair) = 0;
  virtual void handle_contact_force_event(float dt, const dynamics::RigidBodySet& bodies,
                                          const geometry::ColliderSet& colliders, const ContactPair& contact_pair,
                                          float total_force_magnitude) = 0;

 protected:
  PhysicsEvents() = default;
  PhysicsEvents(const PhysicsEvents&) = default;
  PhysicsEvents& operator=(const PhysicsEvents&) = default;
};

// The contact-force event of a pair after the solver wrote its impulses back.
ContactForceEvent contact_force_event_of(float dt, const ContactPair& pair, float total_force_magnitude);

// After the solve: for each listed contact-graph index, in order, calls the handler's contact-force
// event when the pair's summed normal impulses over `dt` exceed the smaller threshold of its two
// colliders. A collider without the contact-force event flag has no threshold of its own.
void emit_contact_force_events(float dt, const dynamics::RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                               const geometry::NarrowPhase& narrow_phase, std::span<const uint32_t> contact_pairs,
                               PhysicsEvents& events);

// Forwards every event to one of two channels; a send the receiver is no longer there for is dropped.
class ChannelEventCollector final : public PhysicsEvents {
 public:
  ChannelEventCollector(platform::channel::Sender<CollisionEvent> collision_sender,
                        platform::channel::Sender<ContactForceEvent> contact_force_sender)
      : collision_sender_(std::move(collision_sender)), contact_force_sender_(std::move(contact_force_sender)) {}

  void handle_collision_event(const dynamics::RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                              const CollisionEvent& event, const ContactPair* contact_pair) override;
  void handle_contact_force_event(float dt, const dynamics::RigidBodySet& bodies,
                                  const geometry::ColliderSet& colliders, const ContactPair& contact_pair,
                                  float total_force_magnitude) override;

 private:
  platform::channel::Sender<CollisionEvent> collision_sender_;
  platform::channel::Sender<ContactForceEvent> contact_force_sender_;
};

}  // namespace tavorn2d::pipeline
