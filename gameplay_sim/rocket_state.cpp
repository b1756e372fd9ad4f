// Building the rocket's body and its seventeen colliders.
#include "gameplay_sim/rocket_state.hpp"

#include <optional>
#include <vector>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace gameplay_sim {

namespace {

using tavorn2d::dynamics::RigidBodyBuilder;
using tavorn2d::geometry::CollisionGroups;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::geometry::CombineRule;
using tavorn2d::geometry::EventFlags;
using tavorn2d::geometry::HookFlags;

// The same mask goes into both fields. kSolidGroup (1) and kExitGroup (4) have no bit in common,
// so the solid and exit masks do not overlap.
constexpr CollisionGroups kSolidGroups{kSolidGroup, kSolidGroup};

// Everything but the hull is massless, so the body's mass, centre of mass and inertia are the hull's.
ColliderBuilder massless(ColliderBuilder b) {
  b.set_mass(0.0f);
  // Solid groups are the default for these parts; a caller wanting others must set them after this
  // call.
  b.collision_groups = kSolidGroups;
  return b;
}

ColliderBuilder frictionless(ColliderBuilder b) {
  b.friction = 0.0f;
  // Under Min, a zero here beats any positive friction on the other collider.
  b.friction_rule = CombineRule::Min;
  return b;
}

// Builds the segment around the anchor, from 0.26 against the direction to 0.16 along it. For side
// 0, row 0, d is (0, -1), so in the body frame it runs from y = -0.2832 + 0.26 = -0.0232 down to
// -0.4432, and its tip passes the side ball's 0.13 radius by 0.03.
ColliderBuilder leg(std::size_t side, std::size_t row) {
  const Vector2 d = kLegDirections[side][row];
  // Per component: 0.13·d, doubled and negated; and 0.16·d.
  const float ix = kLegInnerLength * d.x;
  const float iy = kLegInnerLength * d.y;
  const Point2 p0{-(2.0f * ix), -(2.0f * iy)};
  const Point2 p1{kLegOuterLength * d.x, kLegOuterLength * d.y};
  auto built = ColliderBuilder::polyline({p0, p1});
  if (!built) platform::fatal("rocket leg segment refused: " + built.error());
  ColliderBuilder b = frictionless(massless(std::move(built).value()));
  b.position = quillet2d::Isometry::translation_of(kSideAnchors[side].x, kSideAnchors[side].y);
  b.hooks = HookFlags::MODIFY_SOLVER_CONTACTS;
  b.events = EventFlags::CONTACT_FORCE_EVENTS;
  // Side 1, row 2 gives 5 * 1 + 2 = 7 in the low half; dividing by 5 returns the side, and the
  // remainder the row.
  b.user_data = leg_user_data(side, row);
  return b;
}

}  // namespace

SimRocket SimRocket::new_rocket(const Iso2d& pose, tavorn2d::dynamics::RigidBodySet& bodies,
                                tavorn2d::geometry::ColliderSet& colliders) {
  RigidBodyBuilder body = RigidBodyBuilder::dynamic();
  // Uses the pose's cosine and sine directly, so no angle is computed here.
  body.position = quillet2d::Isometry{quillet2d::Rotation::from_cos_sin(pose.cos, pose.sin), {pose.x, pose.y}};

  SimRocket rocket;
  rocket.body = bodies.insert(body.build());
  // Reads rocket.body when called, so the body must be inserted before the first attach.
  auto attach = [&](const ColliderBuilder& b) { return colliders.insert_with_parent(b, rocket.body, bodies); };

  std::optional<ColliderBuilder> hull = ColliderBuilder::convex_polyline(kHullVertices);
  if (!hull) platform::fatal("rocket hull polygon refused");
  hull->set_mass(kHullMass);
  // The hull does not go through massless, which would zero its mass, so its groups are set by
  // hand.
  hull->collision_groups = kSolidGroups;
  hull->events = EventFlags::CONTACT_FORCE_EVENTS;
  rocket.hull = attach(*hull);

  ColliderBuilder center = massless(ColliderBuilder::ball(kCenterSensorRadius).value());
  // Must follow massless, which has just put the sensor in the solid groups.
  center.collision_groups = CollisionGroups{kExitGroup, kExitGroup};
  center.is_sensor = true;
  rocket.center = attach(center);

  // The balls, legs and probes have separate loops because merging them would change the insertion
  // order, and with it the handles. The ball handles are not kept.
  for (std::size_t side = 0; side < kSideCount; ++side) {
    ColliderBuilder ball = frictionless(massless(ColliderBuilder::ball(kSideBallRadius).value()));
    ball.position = quillet2d::Isometry::translation_of(kSideAnchors[side].x, kSideAnchors[side].y);
    attach(ball);
  }
  for (std::size_t side = 0; side < kSideCount; ++side) {
    for (std::size_t row = 0; row < kLegsPerSide; ++row) rocket.legs[side][row] = attach(leg(side, row));
  }
  for (std::size_t side = 0; side < kSideCount; ++side) {
    // The radius is 0.13 + 0.05 = 0.18, which reaches 0.02 beyond the leg tips.
    ColliderBuilder probe = massless(ColliderBuilder::ball(kSideBallRadius + kProbeExtraRadius).value());
    probe.position = quillet2d::Isometry::translation_of(kSideAnchors[side].x, kSideAnchors[side].y);
    probe.friction = 0.0f;
    probe.hooks = HookFlags::MODIFY_SOLVER_CONTACTS;
    probe.user_data = probe_user_data(side);
    rocket.probes[side] = attach(probe);
  }
  // Its lowest point is y = -0.05 - 0.329 = -0.379, below the hull's lowest vertex at -0.310538.
  ColliderBuilder lower = frictionless(massless(ColliderBuilder::ball(kLowerBallRadius).value()));
  lower.position = quillet2d::Isometry::translation_of(kLowerBallCenter.x, kLowerBallCenter.y);
  attach(lower);

  return rocket;
}

}  // namespace gameplay_sim
