/*
 * Checks how a body is built, how it takes forces and wakes, how its pose is integrated and how
 * its mass is seen in the world. The tests call builders and bodies directly, with no world or
 * solver, so each expected value follows from a few inputs. Most work on fields of the body
 * itself, setting or clearing them first so that a later check sees just what one call did. The
 * integration test compares against a second copy of the arithmetic, so the order of operations
 * there is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "platform/dmath/dmath.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"

namespace {

using namespace tavorn2d::dynamics;
using quillet2d::Rotation;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A built body starts with its change flags at 255, so they are cleared here; any flag seen later
// was set by the call under test.
PhysicsBody asleep_dynamic() {
  RigidBodyBuilder b = RigidBodyBuilder::dynamic();
  b.sleeping = true;
  PhysicsBody body = b.build();
  body.changes = 0;
  return body;
}

TEST(RigidBodyBuilder, BuildsWithDefaultsAndSleepSettings) {
  const PhysicsBody fresh = RigidBodyBuilder::dynamic().build();
  EXPECT_EQ(fresh.changes, 255u);
  EXPECT_EQ(fresh.sleep, (SleepState{0.4f, 0.5f, 2.0f, 0.0f, false}));
  EXPECT_EQ(fresh.min_thickness, quillet2d::MAXF);
  EXPECT_FALSE(fresh.extra_mass_properties.has_value());
  EXPECT_EQ(fresh.next_position, fresh.position);
  EXPECT_EQ(RigidBodyBuilder::fixed().build().body_type, RigidBodyType::Fixed);

  // No speed can be below -1, so these thresholds keep the body from ever counting as slow enough
  // to sleep.
  RigidBodyBuilder never = RigidBodyBuilder::dynamic();
  never.can_sleep = false;
  never.sleeping = true;  // ignored when the body may not sleep
  const PhysicsBody n = never.build();
  EXPECT_EQ(n.sleep.linear_sleep_speed, -1.0f);
  EXPECT_EQ(n.sleep.angular_sleep_speed, -1.0f);
  EXPECT_FALSE(n.sleep.asleep);

  // A body built asleep begins with its rest time already at 2, the value of the third default
  // sleep setting, and loses the velocity it was given.
  RigidBodyBuilder sleepy = RigidBodyBuilder::dynamic();
  sleepy.sleeping = true;
  sleepy.linvel = {3.0f, 4.0f};
  sleepy.angvel = 2.0f;
  const PhysicsBody s = sleepy.build();
  EXPECT_TRUE(s.sleep.asleep);
  EXPECT_EQ(s.sleep.rest_time, 2.0f);
  EXPECT_EQ(s.velocity, BodyVelocity{});

  std::ostringstream names;
  names << RigidBodyType::KinematicVelocityBased << ' ' << RigidBodyType::Dynamic;
  EXPECT_EQ(names.str(), "KinematicVelocityBased Dynamic");
}

TEST(RigidBodyBuilder, KeepsOnlyExtraMassThatCarriesSomething) {
  struct Case {
    ExtraMassProperties extra;
    bool kept;
  };
  // Zero mass alone does not decide: the fifth case has no mass but an inertia term of 2 and is
  // kept. NaN is not equal to zero, so it counts as something and is kept too, even when it sits
  // in the centre of mass.
  const Case cases[] = {
      {MassProperties::zero(), false},
      {0.0f, false},
      {0.5f, true},
      {NaN, true},
      {MassProperties{{0.0f, 0.0f}, 0.0f, 2.0f}, true},
      {MassProperties{{0.0f, NaN}, 0.0f, 0.0f}, true},
  };
  for (const Case& c : cases) {
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.extra_mass_properties = c.extra;
    const PhysicsBody body = b.build();
    EXPECT_EQ(body.extra_mass_properties.has_value(), c.kept) << c.extra.index();
  }
  RigidBodyBuilder half = RigidBodyBuilder::dynamic();
  half.extra_mass_properties = 0.5f;
  // std::get throws if the variant holds the other alternative, so this also checks that a plain
  // mass stays a float and is not turned into MassProperties.
  EXPECT_EQ(std::get<float>(*half.build().extra_mass_properties), 0.5f);
}

TEST(PhysicsBody, ZeroForcesAndNonDynamicBodiesChangeAndWakeNothing) {
  // Each call asks for a wake, but adding zero or clearing what is already zero leaves nothing to
  // wake for.
  PhysicsBody body = asleep_dynamic();
  body.add_force({0.0f, 0.0f}, true);
  body.add_torque(0.0f, true);
  body.reset_forces(true);
  body.reset_torques(true);
  EXPECT_TRUE(body.sleep.asleep);
  EXPECT_EQ(body.changes, 0u);

  PhysicsBody fixed = RigidBodyBuilder::fixed().build();
  fixed.add_force({1.0f, 0.0f}, true);
  // Applied at height 5, this force would give a torque of -5 about a centre at the origin, so the
  // zero torque below shows that the call did nothing.
  fixed.add_force_at_point({1.0f, 0.0f}, {0.0f, 5.0f}, true);
  fixed.add_torque(2.0f, true);
  EXPECT_EQ(fixed.user_force, (quillet2d::Vector2{0.0f, 0.0f}));
  EXPECT_EQ(fixed.user_torque, 0.0f);

}

TEST(PhysicsBody, NonFiniteForcesAndTorquesAreRefused) {
  const float Inf = std::numeric_limits<float>::infinity();
  PhysicsBody body = asleep_dynamic();
  // Non-zero starting values make it visible if a refused call clears or overwrites them; passing
  // false keeps the body asleep.
  body.add_force({1.0f, 2.0f}, false);
  body.add_torque(0.5f, false);
  const PhysicsBody before = body;
  // An initializer list runs in order, so all six calls are done before the state is compared, and
  // one comparison covers them together.
  const std::optional<InputRefused> refusals[] = {
      body.add_force({NaN, 0.0f}, true),
      body.add_force({0.0f, -Inf}, true),
      body.add_force_at_point({Inf, 0.0f}, {0.0f, 0.0f}, true),
      body.add_force_at_point({1.0f, 0.0f}, {0.0f, NaN}, true),
      body.add_torque(NaN, true),
      body.add_torque(-Inf, true),
  };
  for (const auto& refused : refusals) {
    // This must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(refused);
    EXPECT_NE(std::string(refused->message).find("must be finite"), std::string::npos);
  }
  // Nothing was added and nothing woke.
  EXPECT_EQ(body.user_force, before.user_force);
  EXPECT_EQ(body.user_torque, before.user_torque);
  EXPECT_TRUE(body.sleep.asleep);
  EXPECT_EQ(body.changes, before.changes);
  // An empty optional means the input was accepted.
  EXPECT_FALSE(body.add_force({1.0f, 0.0f}, true));
}

TEST(PhysicsBody, WakingMarksTheSleepStateOnlyForASleepingBody) {
  PhysicsBody body = asleep_dynamic();
  // The force is stored without waking the body, which gives reset_forces something to clear. With
  // no force stored, the reset would leave the body asleep.
  body.add_force({0.0f, 1.0f}, false);
  EXPECT_TRUE(body.sleep.asleep);
  body.reset_forces(true);
  EXPECT_FALSE(body.sleep.asleep);
  EXPECT_EQ(body.sleep.rest_time, 0.0f);
  // The flags equal SLEEP_STATE exactly, so neither adding nor clearing a force marks anything
  // else as changed.
  EXPECT_EQ(body.changes, BodyChangeFlags::SLEEP_STATE);

  PhysicsBody awake = RigidBodyBuilder::dynamic().build();
  awake.changes = 0;
  awake.sleep.rest_time = 1.0f;
  // A wake request on an awake body still restarts its rest time, but sets no flag.
  awake.add_torque(1.0f, true);
  EXPECT_EQ(awake.changes, 0u);
  EXPECT_EQ(awake.sleep.rest_time, 0.0f);
}

TEST(PhysicsBody, ForceAtAPointAddsTheTorqueAboutTheWorldCentreOfMass) {
  PhysicsBody body = RigidBodyBuilder::dynamic().build();
  body.world_com = {2.0f, -1.0f};
  body.add_force_at_point({3.0f, 4.0f}, body.world_com, true);
  EXPECT_EQ(body.user_torque, 0.0f);
  // The point is (1, 0) away from the centre, so the torque is 1 * 1 - 0 * 0 = 1. The force before
  // it acted at the centre and added none.
  body.add_force_at_point({0.0f, 1.0f}, {3.0f, -1.0f}, true);
  EXPECT_EQ(body.user_torque, 1.0f);
  EXPECT_EQ(body.user_force, (quillet2d::Vector2{3.0f, 5.0f}));

  // The two products are taken, subtracted, then added to the old torque.
  const quillet2d::Vector2 f{0.3f, -1.7f};
  const quillet2d::Point2 p{0.1f, 2.9f};
  // In round numbers: (-1.9 * -1.7) - (3.9 * 0.3) = 3.23 - 1.17 = 2.06, plus the old torque 1
  // gives 3.06. The comparison is exact, so the grouping must stay as written.
  const float expected = 1.0f + ((p.x - 2.0f) * f.y - (p.y - -1.0f) * f.x);
  body.add_force_at_point(f, p, false);
  EXPECT_EQ(body.user_torque, expected);

  // Clearing the force keeps the torque; clearing the torques removes it.
  body.reset_forces(false);
  EXPECT_EQ(body.user_torque, expected);
  body.reset_torques(false);
  EXPECT_EQ(body.user_torque, 0.0f);
}

// The pose after integration, written out with the same f32 operations in the same order.
Isometry integrate_by_hand(const BodyVelocity& v, float dt, const Isometry& pose, quillet2d::Point2 l) {
  const auto sc = platform::dmath::sin_cos(v.angvel * dt);
  const float rc = pose.rotation.re, rs = pose.rotation.im;
  const float nc = rc * sc.cos - rs * sc.sin;
  const float ns = rc * sc.sin + rs * sc.cos;
  // One Newton step towards 1 / length, which avoids a square root. For a squared length of 1.0002
  // it gives 0.9999, so rounding errors do not build up in the rotation.
  const float k = (3.0f - (ns * ns + nc * nc)) * 0.5f;
  const float tx = pose.translation.x, ty = pose.translation.y;
  // The centre of mass in world space before the move; the body turns about this point, not about
  // its origin.
  const float wx = rc * l.x - rs * l.y + tx;
  const float wy = l.y * rc + l.x * rs + ty;
  // Algebraically this is the origin turned about the centre, plus the centre and its linear
  // motion. Float addition is not associative, so regrouping the terms can change the last bits.
  const float x = (tx * sc.cos - ty * sc.sin) + ((wy * sc.sin - wx * sc.cos) + (v.linvel.x * dt + wx));
  const float y = (ty * sc.cos + tx * sc.sin) + ((-wy * sc.cos - wx * sc.sin) + (v.linvel.y * dt + wy));
  return Isometry{Rotation{nc * k, ns * k}, {x, y}};
}

TEST(BodyVelocity, IntegrateFollowsTheFixedOperationOrder) {
  struct Case {
    BodyVelocity v;
    float dt;
    Isometry pose;
    quillet2d::Point2 com;
  };
  const Case cases[] = {
      {{{1.5f, -0.25f}, 0.7f}, 0.01f, Isometry{Rotation::from_angle(0.3f), {4.0f, -2.5f}}, {0.2f, -0.1f}},
      {{{-3.0f, 9.81f}, -2.3f}, 1.0f / 60.0f, Isometry{Rotation::from_angle(-2.9f), {-100.0f, 37.5f}}, {1.25f, 0.75f}},
      {{{0.0f, 0.0f}, 0.0f}, 0.01f, Isometry{Rotation{0.6f, 0.8f}, {1.0f, 1.0f}}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Isometry got = c.v.integrate(c.dt, c.pose, c.com);
    EXPECT_EQ(got, integrate_by_hand(c.v, c.dt, c.pose, c.com));
  }

  // A quarter turn about the centre of mass: the centre stays, the origin turns about it.
  const Isometry start = Isometry::translation_of(1.0f, 2.0f);
  const quillet2d::Point2 com{1.0f, 0.0f};
  // The centre starts at world (2, 2) and the origin at (1, 2), an offset of (-1, 0). A quarter
  // turn makes that (0, -1), so the origin ends at (2, 1).
  const Isometry end = BodyVelocity{{0.0f, 0.0f}, quillet2d::FRAC_PI_2}.integrate(1.0f, start, com);
  const quillet2d::Point2 w = end.transform_point(com);
  EXPECT_NEAR(w.x, 2.0f, 1e-6f);
  EXPECT_NEAR(w.y, 2.0f, 1e-6f);
  EXPECT_NEAR(end.translation.x, 2.0f, 1e-6f);
  EXPECT_NEAR(end.translation.y, 1.0f, 1e-6f);
}

TEST(PhysicsBody, WorldMassPropertiesHonourLockedAxes) {
  PhysicsBody body = RigidBodyBuilder::dynamic().build();
  // A quarter turn takes the local centre (1, 0) to (0, 1); adding the translation gives (5, 1).
  body.position = Isometry{Rotation{0.0f, 1.0f}, {5.0f, 0.0f}};
  body.local_mass_properties = MassProperties{{1.0f, 0.0f}, 0.5f, 2.0f};
  body.update_world_mass_properties();
  EXPECT_EQ(body.world_com, (quillet2d::Point2{5.0f, 1.0f}));
  EXPECT_EQ(body.effective_inv_mass, (quillet2d::Vector2{0.5f, 0.5f}));
  EXPECT_EQ(body.world_inv_inertia_sqrt, 2.0f);

  // A locked axis gets an inverse mass of zero, so it acts as infinitely heavy, while x keeps 0.5.
  body.locked_axes = LockedAxes::TRANSLATION_Y | LockedAxes::ROTATION;
  body.update_world_mass_properties();
  EXPECT_EQ(body.effective_inv_mass, (quillet2d::Vector2{0.5f, 0.0f}));
  EXPECT_EQ(body.world_inv_inertia_sqrt, 0.0f);
}

}  // namespace
