// Nonlinear shape casts: the first time at which two shapes, each following its own rigid motion
// (translation and rotation), touch within a time interval. Conservative advancement driven by the
// dispatcher's closest points, with a bisection on the time along a fixed separating direction, and
// an optional penetration allowance for pairs that already touch at the start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/nonlinear_shape_cast/rigid_motion.hpp"
#include "quillet2d/query/shape_cast.hpp"

namespace quillet2d {

// How far a pair that touches at the start may approach before it counts as an impact.
struct PenetrationAllowance {
  float linear = 0.0f;   // the two ccd thicknesses summed
  float angular = 0.0f;  // the larger ccd angular thickness
};

// The iteration caps. Every pass of the advancement gains at least 1.1920929e-6 of time and every
// bisection step halves the interval, so well-formed input ends far below them; a NaN or a step
// too small to move the time would otherwise loop for ever.
inline constexpr uint32_t NONLINEAR_MAX_ADVANCEMENT_PASSES = 1000;
inline constexpr uint32_t NONLINEAR_MAX_BISECTION_STEPS = 256;
inline constexpr uint32_t NONLINEAR_MAX_ALLOWANCE_SCAN_STEPS = 1000;

// Why a cast ended: normally, or at one of the caps (the cast then answers no hit), or on times that
// are not finite (no hit either).
enum class NonlinearCastEnd : uint8_t {
  Finished,
  AdvancementCapReached,
  BisectionCapReached,
  AllowanceScanCapReached,
  NonFiniteTimes,
};

struct NonlinearCastResult {
  std::optional<ShapeCastHit> hit;
  NonlinearCastEnd end = NonlinearCastEnd::Finished;
  // The dispatcher could not answer a closest-points or contact query for the pair.
  bool unsupported = false;
};

// g1 and g2 are support maps; the dispatcher's closest points and contact run on them. Shapes are
// ordered by their bounding radius internally; the answer is always in the caller's order.
NonlinearCastResult nonlinear_shape_cast_support_map_support_map(const QueryDispatcher& dispatcher,
                                                                 const RigidMotion& motion1, const Shape& g1,
                                                                 const RigidMotion& motion2, const Shape& g2,
                                                                 float start_time, float end_time,
                                                                 std::optional<PenetrationAllowance> allowance);

struct BisectionResult {
  float min = 0.0f;
  float curr = 0.0f;
  float max = 0.0f;
  uint32_t steps = 0;
  bool capped = false;
};

// Bisects the time interval along the fixed world direction of n (shape 1's frame at `curr`), with d
// the distance at curr: by support points, or by two fixed points (point1 on shape 1, point2 on
// shape 2, each in its own frame).
BisectionResult bisect_impact_time_support(float d, const RigidMotion& motion1, const SupportMap& g1,
                                           const RigidMotion& motion2, const SupportMap& g2, Vector2 n, float min,
                                           float curr, float max);
BisectionResult bisect_impact_time_points(float d, const RigidMotion& motion1, Point2 point1,
                                          const RigidMotion& motion2, Point2 point2, Vector2 n, float min, float curr,
                                          float max);

// The state of a nonlinear cast of a composite shape's parts against shape 2, lane by lane.
struct NonlinearCompositeVisit {
  const QueryDispatcher* dispatcher = nullptr;
  RigidMotion motion1;  // the composite's
  RigidMotion motion2;
  const Shape* shape2 = nullptr;
  float start_time = 0.0f;
  float end_time = 0.0f;
  bool stop_at_penetration = true;
  uint32_t lane = 0;
  std::array<float, 4> times{};
  std::array<bool, 4> better{};
  std::array<std::optional<std::pair<uint32_t, ShapeCastHit>>, 4> hits{};
  float best_time = MAXF;
  uint32_t part_index = 0;
};

// One part against shape 2: its hit (brought into the composite's frame) lands in the current lane;
// no hit or an unsupported pair leaves the lane untouched. A lane above 3 stops the program.
void nonlinear_shape_cast_composite_part(NonlinearCompositeVisit& visit, const std::optional<Isometry>& part_pose,
                                         const Shape& part);

}  // namespace quillet2d
