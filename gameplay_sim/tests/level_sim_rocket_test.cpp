// Tests of the rocket's build (handles, mass, markings, placement) and of the hooks that decide
// which leg and probe contacts may push.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/level_sim_hooks.hpp"
#include "gameplay_sim/rocket_state.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace gameplay_sim {
namespace {

using tavorn2d::dynamics::RigidBodySet;
using tavorn2d::geometry::Collider;
using tavorn2d::geometry::ColliderSet;
using tavorn2d::geometry::CombineRule;
using tavorn2d::geometry::EventFlags;
using tavorn2d::geometry::HookFlags;

// Valid only for a set filled from empty: the index is then the insertion position and the second
// part is 0.
ColliderHandle collider_at(uint32_t index) { return ColliderHandle{platform::Index{index, 0}}; }

struct RocketWorld {
  RigidBodySet bodies;
  ColliderSet colliders;
  SimRocket rocket;

  // The rocket is built from the two sets, so they must stay declared above it. Members are
  // initialised in declaration order, and new_rocket inserts into both.
  explicit RocketWorld(const Iso2d& pose = Iso2d{1.0f, 0.0f, 2.0f, 3.0f})
      : rocket(SimRocket::new_rocket(pose, bodies, colliders)) {}
  const Collider& collider(uint32_t i) const { return colliders[collider_at(i)]; }
};

TEST(Rocket, HandlesFollowTheInsertionOrder) {
  const RocketWorld w;
  EXPECT_EQ(w.rocket.body, (RigidBodyHandle{platform::Index{0, 0}}));
  EXPECT_EQ(w.rocket.hull, collider_at(0));
  EXPECT_EQ(w.rocket.center, collider_at(1));
  // Legs take five consecutive slots per side, 4 to 8 and then 9 to 13, so row 2 of the second
  // side is collider 11. The other tests here and the hook table rely on these numbers.
  for (uint32_t row = 0; row < kLegsPerSide; ++row) {
    EXPECT_EQ(w.rocket.legs[0][row], collider_at(4 + row));
    EXPECT_EQ(w.rocket.legs[1][row], collider_at(9 + row));
  }
  EXPECT_EQ(w.rocket.probes[0], collider_at(14));
  EXPECT_EQ(w.rocket.probes[1], collider_at(15));
  EXPECT_EQ(w.colliders.len(), 17u);
  EXPECT_EQ(w.bodies[w.rocket.body].colliders().size(), 17u);
  EXPECT_FALSE(w.rocket.contacts[0] || w.rocket.contacts[1]);
  EXPECT_FALSE(w.rocket.has_contact());
}

TEST(Rocket, OnlyTheHullWeighsAndOnlyTheHullAndLegsReportForces) {
  const RocketWorld w;
  const auto& body = w.bodies[w.rocket.body];
  EXPECT_FLOAT_EQ(body.local_mass_properties.mass(), 0.5f);
  for (uint32_t i = 0; i < 17; ++i) {
    const Collider& c = w.collider(i);
    const bool leg = i >= 4 && i <= 13;
    const bool probe = i == 14 || i == 15;
    SCOPED_TRACE(i);
    EXPECT_EQ(c.events, (i == 0 || leg) ? EventFlags::CONTACT_FORCE_EVENTS : 0u);
    EXPECT_EQ(c.hooks, (leg || probe) ? HookFlags::MODIFY_SOLVER_CONTACTS : 0u);
    EXPECT_EQ(c.is_sensor, i == 1);
    EXPECT_EQ(c.force_event_threshold, 0.0f);
    // The sensor, collider 1, has group bits 4 and the other parts have 1. The two share no bit,
    // which keeps the sensor apart from the solid parts' group.
    EXPECT_EQ(c.collision_groups.memberships, i == 1 ? 4u : 1u);
    EXPECT_EQ(c.collision_groups.filter, i == 1 ? 4u : 1u);
    // The hull rubs with the level; every other solid part slides.
    EXPECT_EQ(c.friction, i <= 1 ? 0.5f : 0.0f);
    // With Min, a part of friction 0 slides on any surface: min(0, 0.5) is 0, where an average
    // would give 0.25. The probes can keep Average because the hook drops their contacts.
    EXPECT_EQ(c.friction_rule, (i <= 1 || probe) ? CombineRule::Average : CombineRule::Min);
    if (leg) {
      // Undoes the slot layout: for i = 11, 7 / 5 and 7 % 5 give side 1, row 2.
      EXPECT_EQ(c.user_data, leg_user_data((i - 4) / 5, (i - 4) % 5));
    } else if (probe) {
      EXPECT_EQ(c.user_data, probe_user_data(i - 14));
    } else {
      EXPECT_EQ(c.user_data, (tavorn2d::data::UserData{}));
    }
  }
  // The first word is the part's number, here 1 * 5 + 4 = 9. A high bit in the second word marks
  // the kind, 63 for legs and 62 for probes, so leg 1 and probe 1 stay distinct.
  EXPECT_EQ(leg_user_data(1, 4), (tavorn2d::data::UserData{9, uint64_t{1} << 63}));
  EXPECT_EQ(probe_user_data(1), (tavorn2d::data::UserData{1, uint64_t{1} << 62}));
}

TEST(Rocket, PartsSitWhereTheBodyFrameSays) {
  // A quarter turn: body x points up, body y points left.
  const RocketWorld w(Iso2d{0.0f, 1.0f, 10.0f, 20.0f});
  const auto pos = [&](uint32_t i) { return w.collider(i).position.translation; };
  EXPECT_EQ(pos(0), (Vector2{10.0f, 20.0f}));
  // Under this turn a body point (x, y) lands at (-y, x) from the centre. Collider 2 at
  // (-0.303883, -0.2832) in the body frame is therefore offset by (0.2832, -0.303883).
  EXPECT_EQ(pos(2), (Vector2{10.0f + 0.2832f, 20.0f - 0.303883f}));
  EXPECT_EQ(pos(3), (Vector2{10.0f + 0.2832f, 20.0f + 0.303883f}));
  EXPECT_EQ(pos(16), (Vector2{10.0f + 0.05f, 20.0f}));
  EXPECT_EQ(w.collider(14).shape->as_ball()->radius(), 0.13f + 0.05f);
  // Pins the rounding of the float sum: it is the neighbour just below 0.18f, so writing the
  // radius as 0.18f would change its bits.
  EXPECT_EQ(0.13f + 0.05f, 0.179999992f);
}

TEST(Rocket, LegSegmentsRunThroughTheSideBallAlongTheirDirection) {
  const RocketWorld w(Iso2d{});
  // Leg B, row 2: 0.26 inwards against d, 0.16 outwards along d, about the side B anchor.
  const Collider& leg = w.collider(9 + 2);
  const Vector2 d = kLegDirections[1][2];
  const auto* polyline = dynamic_cast<const quillet2d::Polyline*>(&*leg.shape);
  // dynamic_cast gives null when the shape is not a polyline, so this has to stop the test before
  // the vertices are read.
  ASSERT_NE(polyline, nullptr);
  // Vertices are compared exactly, so the products are written in this grouping; another order of
  // multiplication could round differently.
  const std::vector<Point2> expected{{-(2.0f * (0.13f * d.x)), -(2.0f * (0.13f * d.y))}, {0.16f * d.x, 0.16f * d.y}};
  EXPECT_EQ(polyline->vertices(), expected);
  EXPECT_EQ(leg.position.translation, (Vector2{0.303883f, -0.2832f}));
}

// The hook on a hand-made pair: two solver contacts, a normal per side.
struct HookCase {
  const char* name;
  uint32_t collider1;
  uint32_t collider2;
  // Normals in the frames of collider 1 and collider 2. The hook judges a leg by the normal on the
  // leg's own side.
  Vector2 n1;
  Vector2 n2;
  bool kept;
};

TEST(RocketHooks, LegsPushOnlyHeadOnAndProbesNever) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float c20 = kLegPushCosine;
  // Completes a unit vector whose cosine with straight down is exactly the limit.
  const float s20 = std::sqrt(1.0f - c20 * c20);
  // The measure is the cosine between leg and normal, without its sign. For leg A0 pointing down,
  // the normal (s20, -c20) gives c20 and is kept, so the limit is inclusive; (0.35, -0.9367) gives
  // 0.9367, falls short and is dropped. A NaN fails every ordered comparison, so contacts must be
  // dropped on "below the limit", not kept on "at least the limit". A probe overrides a leg that
  // would push, and index 40, which was not inserted, leaves the contacts alone.
  const std::vector<HookCase> cases{
      // Leg A0 points down: a floor under it pushes back, a wall beside it does not.
      {"down leg on floor", 4, 17, {0.0f, -1.0f}, {0.0f, 1.0f}, true},
      {"down leg against wall", 4, 17, {-1.0f, 0.0f}, {1.0f, 0.0f}, false},
      {"opposite normal counts", 4, 17, {0.0f, 1.0f}, {0.0f, -1.0f}, true},
      {"exactly at the limit", 4, 17, {s20, -c20}, {0.0f, 1.0f}, true},
      {"just beyond the limit", 4, 17, {0.35f, -0.9367f}, {0.0f, 1.0f}, false},
      {"undefined normal keeps", 4, 17, {nan, nan}, {0.0f, 1.0f}, true},
      // As collider 2 the leg's own normal is the second one. Leg B4 points right.
      {"leg second, own normal", 17, 13, {0.0f, 1.0f}, {1.0f, 0.0f}, true},
      {"leg second, other normal ignored", 17, 13, {1.0f, 0.0f}, {0.0f, 1.0f}, false},
      // Leg B1 direction (0.38268, -0.92388).
      {"slanted leg head on", 10, 17, {0.38268f, -0.92388f}, {0.0f, 1.0f}, true},
      {"probe first", 14, 17, {0.0f, -1.0f}, {0.0f, 1.0f}, false},
      {"probe second", 17, 15, {0.0f, 1.0f}, {0.0f, -1.0f}, false},
      {"probe against a leg", 4, 15, {0.0f, -1.0f}, {0.0f, -1.0f}, false},
      {"neither leg nor probe", 0, 17, {1.0f, 0.0f}, {-1.0f, 0.0f}, true},
      {"a collider gone", 4, 40, {1.0f, 0.0f}, {-1.0f, 0.0f}, true},
  };

  RocketWorld w;
  // Collider 17: a plain ground box outside the rocket.
  w.colliders.insert(tavorn2d::geometry::ColliderBuilder::cuboid(5.0f, 0.5f).value().build());
  const SimHooks hooks;
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    quillet2d::ContactManifold manifold;
    manifold.local_n1 = c.n1;
    manifold.local_n2 = c.n2;
    // The input refers to these locals, so they must outlive the call, and the hook's edit is read
    // back from this vector.
    std::vector<quillet2d::SolverContact> contacts(2);
    quillet2d::Vector2 normal;
    uint32_t user_data = 0;
    tavorn2d::pipeline::ContactEditInput input{w.bodies,   w.colliders, collider_at(c.collider1), collider_at(c.collider2),
                                               std::nullopt, std::nullopt, manifold, contacts, normal, user_data};
    hooks.edit_solver_contacts(input);
    // The decision covers the whole manifold: both contacts stay or both go.
    EXPECT_EQ(contacts.size(), c.kept ? 2u : 0u);
  }
}

}  // namespace
}  // namespace gameplay_sim
