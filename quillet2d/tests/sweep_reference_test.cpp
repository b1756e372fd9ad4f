// Shape casts that sweep over a region against brute-force references: a height field against every
// one of its segments cast alone, and nonlinear casts of turning shapes against a march in time that
// never lets any point of either shape move more than a millimetre between two looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/nonlinear_shape_cast/nonlinear_shape_cast.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "platform/testing/long_runs.hpp"

namespace quillet2d {
namespace {

const DefaultQueryDispatcher kDispatcher;

Isometry pose(float x, float y, float angle = 0.0f) { return {Rotation::from_angle(angle), {x, y}}; }

// The height field's answer as the first hit over all its present segments, each cast alone.
std::optional<ShapeCastHit> every_segment(const HeightField& hf, const Isometry& pos12, Vector2 vel,
                                          const Shape& shape, const ShapeCastOptions& options) {
  std::optional<ShapeCastHit> best;
  for (uint32_t i = 0; i < hf.num_cells(); ++i) {
    const auto segment = hf.segment_at(i);
    if (!segment) continue;
    const auto hit = kDispatcher.cast_shapes(pos12, vel, *segment, shape, options);
    EXPECT_TRUE(hit.is_ok());
    if (*hit && (!best || (*hit)->time_of_impact < best->time_of_impact)) best = **hit;
  }
  return best;
}

TEST(HeightFieldCast, AWideShapeMeetsABumpBeforeItsCentreIsOverIt) {
  // Cells 1 m wide over x in [-20, 20], flat but for a bump of height 1; a box 10 m wide whose bottom
  // (0.35) clears the floor slides towards the bump and meets its slope at x = +-8.35 at t = 3.35,
  // long before its centre would reach the bump's cell at t = 8.
  struct Row {
    const char* name;
    std::size_t bump;  // index of the raised height
    float vx;
  };
  for (const Row& row : {Row{"right", 29, 1.0f}, Row{"left", 11, -1.0f}}) {
    std::vector<float> heights(41, 0.0f);
    heights[row.bump] = 1.0f;
    const HeightField hf = HeightField::new_heightfield(heights, {40.0f, 1.0f}).value();
    const Cuboid box = Cuboid::new_cuboid({5.0f, 0.25f}).value();
    ShapeCastOptions options;
    options.max_time_of_impact = 5.0f;
    const auto hit = kDispatcher.cast_shapes(pose(0.0f, 0.6f), {row.vx, 0.0f}, hf, box, options);
    ASSERT_TRUE(hit.is_ok());
    ASSERT_TRUE(*hit) << row.name;
    EXPECT_NEAR((*hit)->time_of_impact, 3.35f, 1e-4f) << row.name;
    const auto alone = every_segment(hf, pose(0.0f, 0.6f), {row.vx, 0.0f}, box, options);
    ASSERT_TRUE(alone) << row.name;
    EXPECT_EQ((*hit)->time_of_impact, alone->time_of_impact) << row.name;
    // A maximum time that ends before the leading edge meets the slope: no hit.
    options.max_time_of_impact = 3.3f;
    EXPECT_FALSE(*kDispatcher.cast_shapes(pose(0.0f, 0.6f), {row.vx, 0.0f}, hf, box, options)) << row.name;
  }
}

TEST(HeightFieldCast, RandomCastsAgreeWithEverySegmentCastAlone) {
  std::mt19937 rng(40);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  constexpr int kCases = kr_testing::case_count(3000);
  int hits = 0, off = 0;
  std::string first;
  for (int i = 0; i < kCases; ++i) {
    const int n = 2 + static_cast<int>(rng() % 60);
    std::vector<float> heights(static_cast<std::size_t>(n));
    for (float& h : heights) h = uniform(-1.0f, 1.0f);
    std::vector<bool> status(static_cast<std::size_t>(n - 1));
    for (std::size_t k = 0; k < status.size(); ++k) status[k] = rng() % 5 != 0;
    const Vector2 scale{uniform(2.0f, 60.0f), uniform(0.5f, 3.0f)};
    const HeightField hf = HeightField::new_heightfield(heights, scale, status).value();
    std::unique_ptr<Shape> shape;
    switch (rng() % 3) {
      case 0: shape = std::make_unique<Ball>(uniform(0.05f, 3.0f)); break;
      case 1:
        shape = std::make_unique<Cuboid>(Cuboid::new_cuboid({uniform(0.05f, 8.0f), uniform(0.05f, 2.0f)}).value());
        break;
      default: {
        const Point2 a{uniform(-4.0f, 4.0f), uniform(-1.0f, 1.0f)};
        const Point2 b{uniform(-4.0f, 4.0f), uniform(-1.0f, 1.0f)};
        shape = std::make_unique<Capsule>(Capsule::new_capsule(a, b, uniform(0.05f, 1.0f)).value());
      }
    }
    const Isometry at = pose(uniform(-0.7f, 0.7f) * scale.x, uniform(1.0f, 8.0f), uniform(-3.14f, 3.14f));
    const float speed = uniform(0.1f, 20.0f);
    const float heading = uniform(-3.14f, 3.14f);
    const Vector2 vel{speed * std::cos(heading), speed * std::sin(heading) - 1.0f};
    ShapeCastOptions options;
    options.max_time_of_impact = uniform(0.1f, 10.0f);
    options.target_distance = rng() % 4 == 0 ? uniform(0.0f, 0.5f) : 0.0f;
    const auto got = kDispatcher.cast_shapes(at, vel, hf, *shape, options);
    ASSERT_TRUE(got.is_ok());
    const auto want = every_segment(hf, at, vel, *shape, options);
    if (want) ++hits;
    const bool same = got->has_value() == want.has_value() &&
                      (!want || (*got)->time_of_impact == want->time_of_impact);
    if (!same) {
      ++off;
      if (first.empty()) {
        first = "case " + std::to_string(i) + ": want " + (want ? std::to_string(want->time_of_impact) : "none") +
                ", got " + (*got ? std::to_string((*got)->time_of_impact) : "none");
      }
    }
  }
  SCOPED_TRACE(first);
  EXPECT_GT(hits, kCases / 4);  // enough impacts for the comparison to say something
  EXPECT_EQ(off, 0);
}

// --- nonlinear casts -----------------------------------------------------------------------------

TEST(NonlinearCastTurning, AnOverlapWindowIsFoundWhateverTheEndTime) {
  // Ball 2 (radius 0.5) orbits (2.8, 0) at arm 2 and 2.057 rad per unit time; ball 1 (radius 0.5)
  // spins in place at the origin. They overlap while 11.84 + 11.2 cos(1.565 + 2.057 t) < 1, that
  // is from t = 0.6428 to 0.8900, and are apart again at every end time below.
  const Ball ball(0.5f);
  const RigidMotion spinning{Isometry::identity(), {}, {}, 1.0f};
  const float start_angle = 1.565f;
  const RigidMotion orbiting{pose(2.8f + 2.0f * std::cos(start_angle), 2.0f * std::sin(start_angle), start_angle),
                             {-2.0f, 0.0f},
                             {},
                             2.057f};
  const double threshold = std::acos((11.84 - 1.0) / 11.2);
  const double enter = (M_PI - threshold - 1.565) / 2.057;
  ASSERT_NEAR(enter, 0.6428, 1e-4);
  for (const float end : {0.7f, 1.0f, 1.5f, 3.0f}) {
    const auto hit = kDispatcher.cast_shapes_nonlinear(spinning, ball, orbiting, ball, 0.0f, end, true);
    ASSERT_TRUE(hit.is_ok());
    ASSERT_TRUE(*hit) << "end time " << end;
    EXPECT_NEAR((*hit)->time_of_impact, enter, 1e-4) << "end time " << end;
    EXPECT_EQ((*hit)->status, ShapeCastStatus::Converged);
  }
  // Ending before the window: no hit.
  EXPECT_FALSE(*kDispatcher.cast_shapes_nonlinear(spinning, ball, orbiting, ball, 0.0f, 0.6f, true));
}

struct Body {
  std::unique_ptr<Shape> shape;
  RigidMotion motion;
};

// The signed distance of the two bodies at time t.
float gap_at(const Body& a, const Body& b, float t) {
  const Isometry pos12 = a.motion.position_at_time(t).inv_mul(b.motion.position_at_time(t));
  const auto c = kDispatcher.contact(pos12, *a.shape, *b.shape, MAXF);
  EXPECT_TRUE(c.is_ok() && c->has_value());
  return (*c)->dist;
}

float reach_of(const Body& body) {
  const BoundingSphere s = body.shape->local_bounding_sphere();
  return (s.center - body.motion.local_rotation_center).norm() + s.radius;
}

// The first time the bodies touch in [0, end], by marching: far apart a step covers at most the
// gap at the fastest point speed, near (under 1 mm) a step moves no point more than 1 mm. Contact
// windows shallower than that can be stepped over, so `grazing` reports a march that came within
// 2 mm without touching, or touched without going 2 mm deep; those cases are not judged.
std::optional<float> march(const Body& a, const Body& b, float end, float speed, bool* grazing) {
  constexpr float kLook = 1e-3f;
  float t = 0.0f;
  float before = 0.0f;
  float g = gap_at(a, b, t);
  *grazing = false;
  if (g <= 0.0f) return 0.0f;
  float closest = g;
  while (t < end) {
    before = t;
    t = std::min(end, t + std::max(g, kLook) / speed);
    g = gap_at(a, b, t);
    if (g <= 0.0f) break;
    closest = std::min(closest, g);
  }
  if (g > 0.0f) {
    *grazing = closest < 2.0f * kLook;
    return std::nullopt;
  }
  // One crossing within a step this small: bisect it.
  float lo = before, hi = t;
  for (int i = 0; i < 40; ++i) {
    const float mid = 0.5f * (lo + hi);
    (gap_at(a, b, mid) <= 0.0f ? hi : lo) = mid;
  }
  // A touch that never goes 2 mm deep could as well have been missed by a coarser look.
  float deepest = 0.0f;
  for (int k = 1; k <= 8; ++k) deepest = std::min(deepest, gap_at(a, b, std::min(end, hi + k * kLook / speed)));
  if (deepest > -2.0f * kLook) *grazing = true;
  return hi;
}

struct MissCount {
  int judged = 0;
  int hits = 0;
  int off = 0;
  std::string first;
};

MissCount run_turning(uint32_t seed, int cases, float max_spin) {
  std::mt19937 rng(seed);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto make = [&](Point2 at) {
    Body body;
    switch (rng() % 3) {
      case 0: body.shape = std::make_unique<Ball>(uniform(0.1f, 1.0f)); break;
      case 1:
        body.shape = std::make_unique<Cuboid>(Cuboid::new_cuboid({uniform(0.1f, 1.5f), uniform(0.05f, 0.8f)}).value());
        break;
      default: {
        const Point2 p{uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f)};
        const Point2 q{uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f)};
        body.shape = std::make_unique<Capsule>(Capsule::new_capsule(p, q, uniform(0.05f, 0.5f)).value());
      }
    }
    body.motion = RigidMotion{pose(at.x, at.y, uniform(-3.14f, 3.14f)),
                              {uniform(-0.7f, 0.7f), uniform(-0.7f, 0.7f)},
                              {uniform(-5.0f, 5.0f), uniform(-5.0f, 5.0f)},
                              uniform(-max_spin, max_spin)};
    return body;
  };
  MissCount count;
  for (int i = 0; i < cases; ++i) {
    const Body a = make({0.0f, 0.0f});
    const Body b = make({uniform(-3.0f, 3.0f), uniform(-3.0f, 3.0f)});
    const float end = 1.0f;
    if (gap_at(a, b, 0.0f) <= 0.01f) continue;  // starting apart: touching at the start is another case
    const float speed = (b.motion.linear_velocity - a.motion.linear_velocity).norm() +
                        std::fabs(a.motion.angular_velocity) * reach_of(a) +
                        std::fabs(b.motion.angular_velocity) * reach_of(b);
    bool grazing = false;
    const std::optional<float> want = march(a, b, end, speed, &grazing);
    if (grazing) continue;
    const auto got = kDispatcher.cast_shapes_nonlinear(a.motion, *a.shape, b.motion, *b.shape, 0.0f, end, true);
    EXPECT_TRUE(got.is_ok()) << "case " << i;
    if (!got.is_ok()) continue;
    ++count.judged;
    if (want) ++count.hits;
    // A time is right within what 2 mm of motion takes at the fastest point speed.
    const float tolerance = 2e-3f / speed;
    const bool same = got->has_value() == want.has_value() &&
                      (!want || std::fabs((*got)->time_of_impact - *want) <= tolerance);
    if (!same) {
      ++count.off;
      if (count.first.empty()) {
        count.first = "case " + std::to_string(i) + ": want " + (want ? std::to_string(*want) : "none") + ", got " +
                      (*got ? std::to_string((*got)->time_of_impact) : "none");
      }
    }
  }
  return count;
}

TEST(NonlinearCastTurning, RandomCastsAgreeWithAMarchInTime) {
  // Translation only, and turning by up to 9 rad over the interval.
  for (const float spin : {0.0f, 9.0f}) {
    const MissCount c = run_turning(spin == 0.0f ? 51 : 52, kr_testing::case_count(3000), spin);
    SCOPED_TRACE("spin " + std::to_string(spin) + ": " + std::to_string(c.off) + " of " +
                 std::to_string(c.judged) + " off; " + c.first);
    EXPECT_GT(c.hits, c.judged / 8);  // enough impacts for the comparison to say something
    EXPECT_EQ(c.off, 0);
  }
}

}  // namespace
}  // namespace quillet2d
