// Conservative advancement with bisection for two support maps under rigid motions, the allowance
// scan for pairs touching at the start, and the per-part step of a composite shape's cast.
#include "quillet2d/query/nonlinear_shape_cast/nonlinear_shape_cast.hpp"

#include <cmath>
#include <spdlog/spdlog.h>

#include "platform/fatal.hpp"
#include "platform/log/log.hpp"
#include "quillet2d/query/gjk/gjk.hpp"

namespace quillet2d {

namespace {

// Finds a touching time by alternating two questions: where the shapes are closest at time t, and
// when the gap along that direction closes. The public cast turns away shapes that are not support
// maps and times that are not finite, puts the shape with the larger bounding sphere first and
// calls cast_ordered. That loop moves t forward with the help of bisect until the shapes touch or
// no touch fits the interval. With an allowance, a hit almost at the start is replaced by a scan
// that weighs how fast the contact points approach.
constexpr float TOLERANCE = gjk::EPS_TOL;  // on distances and on the time interval; minimal progress
// With an allowance given, a hit closer than this to the start time goes to the scan instead of
// being reported directly.
constexpr float INITIAL_CONTACT_TIME = 1e-5f;

Isometry relative_pose(const RigidMotion& m1, const RigidMotion& m2, float t) {
  return m1.position_at_time(t).inv_mul(m2.position_at_time(t));
}

// Halves the interval until the gap d lies between 0 and TOLERANCE. min moves only to times where
// the gap is larger, max only to times where it is negative. From min = curr = 0 and max = 1, a
// positive d gives curr 0.5; a negative gap there gives max 0.5 and curr 0.25.
template <typename Distance>
BisectionResult bisect(float d, const RigidMotion& motion1, Vector2 n, float min, float curr, float max,
                       Distance&& distance_at) {
  // n is turned into world space once and back into shape 1's frame at each new time, so the
  // direction stays fixed in the world while shape 1 turns.
  const Vector2 nw = motion1.position_at_time(curr).rotation * n;
  BisectionResult r{min, curr, max, 0, false};
  for (uint32_t i = 0;; ++i) {
    if (d < 0.0f) {
      r.max = r.curr;
      r.curr = (r.curr + r.min) * 0.5f;
    } else if (d <= TOLERANCE) {
      return r;
    } else {
      r.min = r.curr;
      r.curr = (r.curr + r.max) * 0.5f;
    }
    // A gap that stays positive pushes min up to max, so the time returned is then the end of the
    // interval and not a touch; the caller has to tell the two apart.
    if (r.max - r.min < TOLERANCE) {
      r.curr = r.max;
      return r;
    }
    // Also a NaN distance or time, which never meets the tests above.
    if (i + 1 >= NONLINEAR_MAX_BISECTION_STEPS) {
      r.capped = true;
      return r;
    }
    const Isometry pos1 = motion1.position_at_time(r.curr);
    const Vector2 nloc = pos1.rotation.inverse_transform(nw);
    d = distance_at(r.curr, nloc);
    ++r.steps;
  }
}

// How far a shape's points lie at most from the point it turns about.
float turning_reach(const Shape& g, Point2 rotation_center) {
  const BoundingSphere sphere = g.local_bounding_sphere();
  // An upper bound by the triangle inequality: a sphere centre 1 away with radius 0.5 gives 1.5,
  // so at angular velocity 2 no point turns faster than 3.
  return (sphere.center - rotation_center).norm() + sphere.radius;
}

NonlinearCastResult cast_ordered(const QueryDispatcher& dispatcher, const RigidMotion& motion1, const Shape& g1,
                                 const SupportMap& sm1, const RigidMotion& motion2, const Shape& g2,
                                 const SupportMap& sm2, float t0, float t1,
                                 const std::optional<PenetrationAllowance>& allowance) {
  NonlinearCastResult out;
  float t = t0;
  float prev = t0;
  Point2 witness1;
  Point2 witness2;
  Vector2 normal1{1.0f, 0.0f};
  Vector2 normal2{1.0f, 0.0f};
  ShapeCastStatus status = ShapeCastStatus::Converged;
  // Under rotation the gap along a fixed direction can open again after the shapes have met and
  // parted, so the bisection alone may step over a contact; the advancement is then held to what
  // the speed of the fastest points allows.
  const bool turning = motion1.angular_velocity != 0.0f || motion2.angular_velocity != 0.0f;
  float angular_reach = 0.0f;
  if (turning) {
    const float reach1 = std::fabs(motion1.angular_velocity) * turning_reach(g1, motion1.local_rotation_center);
    const float reach2 = std::fabs(motion2.angular_velocity) * turning_reach(g2, motion2.local_rotation_center);
    angular_reach = reach1 + reach2;
  }

  for (uint32_t pass = 0;; ++pass) {
    if (pass >= NONLINEAR_MAX_ADVANCEMENT_PASSES) {
      out.end = NonlinearCastEnd::AdvancementCapReached;
      return out;
    }
    const Isometry pos12 = relative_pose(motion1, motion2, t);
    const QueryResult<ClosestPoints> r = dispatcher.closest_points(pos12, g1, g2, MAXF);
    if (r.is_unsupported()) {
      out.unsupported = true;
      return out;
    }
    if (r->kind == ClosestPoints::Kind::Intersecting) {
      // An overlap after the start is still reported as a hit, marked Failed, with the witness
      // points and normals of the pass before. On the first pass the initial (1, 0) normals are
      // what goes out.
      status = t == t0 ? ShapeCastStatus::PenetratingOrWithinTargetDistance : ShapeCastStatus::Failed;
      break;
    }
    if (r->kind == ClosestPoints::Kind::Disjoint) {
      auto log = platform::log::get("quillet2d::query::nonlinear_shape_cast::nonlinear_shape_cast_support_map_support_map");
      if (log->should_log(spdlog::level::debug)) {
        log->debug("Closest points not found despite setting the max distance to infinity.");
      }
      status = ShapeCastStatus::Failed;
      break;
    }
    witness1 = r->point1;
    witness2 = r->point2;
    // point2 is in shape 2's own frame and is brought into shape 1's, so d and n point from shape
    // 1 towards shape 2.
    const Vector2 d = pos12.transform_point(r->point2) - r->point1;
    // Must come before the division by the length, which gives no usable direction near zero.
    if (d.norm_squared() <= EPS_SQ_LENGTH) {
      status = ShapeCastStatus::Failed;
      break;
    }
    const float dist = d.norm();
    const Vector2 n = d / dist;
    normal1 = n;
    normal2 = -pos12.rotation.inverse_transform(n);
    // Touching now is an impact now, whatever the gap at the end time would say.
    if (dist <= TOLERANCE) {
      status = ShapeCastStatus::Converged;
      break;
    }

    // min and curr both start at t, so the search never goes back behind the pose just measured. A
    // closed gap along n alone does not prove contact, so another pass may have to measure the
    // closest points again.
    const BisectionResult b = bisect_impact_time_support(dist, motion1, sm1, motion2, sm2, n, t, t, t1);
    if (b.capped) {
      out.end = NonlinearCastEnd::BisectionCapReached;
      return out;
    }
    if (turning) {
      // The gap along n (world direction nw) closes no faster than the centres approach along nw
      // plus the fastest turning points move; before t + dist / closing the shapes cannot touch.
      const Vector2 nw = motion1.position_at_time(t).rotation * n;
      // With an angular reach of 1.5 and centres approaching at 2, closing is 3.5, so a gap of 7
      // cannot close before t + 2.
      const float closing = angular_reach - nw.dot(motion2.linear_velocity - motion1.linear_velocity);
      // A gap that cannot close means no hit. The negated form lets a NaN leave here as well.
      if (!(closing > 0.0f)) return out;
      const float safe = t + dist / closing;
      if (!(safe <= t1)) return out;
      const float next = b.curr < safe ? b.curr : safe;
      // Closer than single precision can step in time: as good as touching.
      if (!(next > t)) {
        status = ShapeCastStatus::Converged;
        break;
      }
      t = next;
      continue;
    }
    t = b.curr;
    // The lower bound made no progress since the last pass. Take a gap of 1 closing at speed 2
    // over 0 to 1: the bisection stops at 0.5 with min still 0 and max still 1, the gap at time 1
    // is -1, and 0.5 is the impact.
    if (b.min - prev < TOLERANCE) {
      // max never moved, so no overlap along n was seen and the gap at the end time decides. n
      // needs no turning for that later pose, because neither shape rotates on this path.
      if (b.max == t1) {
        const Point2 s1 = sm1.local_support_point_toward(n);
        const Point2 s2 = sm2.support_point_toward(relative_pose(motion1, motion2, b.max), -n);
        if (n.dot(s2 - s1) > 0.0f) return out;
      }
      status = ShapeCastStatus::Converged;
      break;
    }
    if (b.steps == 0) {
      status = ShapeCastStatus::Converged;
      break;
    }
    prev = b.min;
  }

  // Failed and penetrating results leave as hits here too; callers tell them apart by the status.
  if (!allowance || std::fabs(t - t0) >= INITIAL_CONTACT_TIME) {
    out.hit = ShapeCastHit{t, witness1, witness2, normal1, normal2, status};
    return out;
  }

  // Touching at the start: an impact only if the shapes approach by more than the allowance.
  const float dang = std::fabs(motion2.angular_velocity - motion1.angular_velocity);
  // Zero stands in for the inverse of a zero rate, which avoids a division by zero and is tested
  // again inside the scan.
  const float inv_ang = dang == 0.0f ? 0.0f : 1.0f / dang;
  const float dlin = (motion2.linear_velocity - motion1.linear_velocity).norm();
  const float inv_lin = dlin == 0.0f ? 0.0f : 1.0f / dlin;
  if (t0 >= t1) return out;
  const float ta = inv_lin * allowance->linear;
  const float tb = (PI - allowance->angular) * inv_ang;
  // The step is the shorter of the times needed to travel the linear allowance and to turn by PI
  // less the angular one, capped at a tenth of the interval. At relative speed 2 an allowance of
  // 0.1 gives 0.05, below the cap of 0.1 for an interval of 1.
  const float s = tb <= ta ? tb : ta;
  const float y = (t1 - t0) / 10.0f;
  float step = s <= y ? s : y;
  // A zero rate makes s zero, and a zero step would never advance the scan.
  if (step == 0.0f) step = t1;

  t = t0;
  for (uint32_t i = 0;; ++i) {
    if (i >= NONLINEAR_MAX_ALLOWANCE_SCAN_STEPS) {
      out.end = NonlinearCastEnd::AllowanceScanCapReached;
      return out;
    }
    const Isometry pos1 = motion1.position_at_time(t);
    const Isometry pos2 = motion2.position_at_time(t);
    const Isometry pos12 = pos1.inv_mul(pos2);
    const QueryResult<std::optional<Contact>> cr = dispatcher.contact(pos12, g1, g2, MAXF);
    if (cr.is_unsupported()) {
      out.unsupported = true;
      return out;
    }
    if (!*cr) return out;
    const Contact& c = **cr;
    const Vector2 nw = pos1.rotation * c.normal1;
    const Vector2 r1 = pos1.rotation * (c.point1 - motion1.local_rotation_center);
    const Vector2 r2 = pos2.rotation * (c.point2 - motion2.local_rotation_center);
    // The velocity of a body point is that of the rotation centre plus the turning part,
    // perpendicular to the arm: angular velocity 2 and arm (1, 0) add (0, 2).
    const Vector2 vel1 = motion1.linear_velocity + Vector2{-motion1.angular_velocity * r1.y, motion1.angular_velocity * r1.x};
    const Vector2 vel2 = motion2.linear_velocity + Vector2{-motion2.angular_velocity * r2.y, motion2.angular_velocity * r2.x};
    const float approach = -nw.dot(vel2 - vel1);

    // Compares what must be covered with what the present approach speed covers in the time left;
    // penetration counts as a gap of 0. Touching with an allowance of 0.1 and 0.5 of time left, a
    // speed of 0.3 covers 0.15 and is an impact, while 0.1 covers 0.05 and is not.
    if (max_num(c.dist, 0.0f) + allowance->linear < (t1 - t) * approach) {
      // Shapes still apart are searched forward to t1 by their supports. Touching or overlapping
      // ones are searched back to t0 by the two contact points, so at the first scan step the
      // answer is t0 itself.
      const BisectionResult b =
          c.dist > 0.0f
              ? bisect_impact_time_support(c.dist, motion1, sm1, motion2, sm2, c.normal1, t, t, t1)
              : bisect_impact_time_points(c.dist, motion1, c.point1, motion2, c.point2, c.normal1, t0, t, t);
      if (b.capped) {
        out.end = NonlinearCastEnd::BisectionCapReached;
        return out;
      }
      out.hit = ShapeCastHit{b.curr, c.point1, c.point2, c.normal1, c.normal2, ShapeCastStatus::Converged};
      return out;
    }
    // With equal angular velocities only the start pose is examined.
    if (inv_ang == 0.0f) return out;
    const float next = t + step;
    // A step too small to move the time ends the scan like the cap would.
    if (!(next > t)) {
      out.end = NonlinearCastEnd::AllowanceScanCapReached;
      return out;
    }
    t = next;
    if (!(t < t1)) return out;
  }
}

}  // namespace

BisectionResult bisect_impact_time_support(float d, const RigidMotion& motion1, const SupportMap& g1,
                                           const RigidMotion& motion2, const SupportMap& g2, Vector2 n, float min,
                                           float curr, float max) {
  return bisect(d, motion1, n, min, curr, max, [&](float time, Vector2 nloc) {
    const Isometry pos12 = relative_pose(motion1, motion2, time);
    // The gap runs from shape 1's farthest point along nloc to shape 2's farthest point against
    // it, and is negative once their extents along nloc overlap.
    const Point2 s1 = g1.local_support_point_toward(nloc);
    const Point2 s2 = g2.support_point_toward(pos12, -nloc);
    return nloc.dot(s2 - s1);
  });
}

BisectionResult bisect_impact_time_points(float d, const RigidMotion& motion1, Point2 point1,
                                          const RigidMotion& motion2, Point2 point2, Vector2 n, float min, float curr,
                                          float max) {
  return bisect(d, motion1, n, min, curr, max, [&](float time, Vector2 nloc) {
    // The two points stay fixed on their bodies, so only the motions change this gap, not the
    // choice of support point.
    const Isometry pos12 = relative_pose(motion1, motion2, time);
    return nloc.dot(pos12.transform_point(point2) - point1);
  });
}

NonlinearCastResult nonlinear_shape_cast_support_map_support_map(const QueryDispatcher& dispatcher,
                                                                 const RigidMotion& motion1, const Shape& g1,
                                                                 const RigidMotion& motion2, const Shape& g2,
                                                                 float start_time, float end_time,
                                                                 std::optional<PenetrationAllowance> allowance) {
  const SupportMap* sm1 = g1.as_support_map();
  const SupportMap* sm2 = g2.as_support_map();
  if (sm1 == nullptr || sm2 == nullptr) return {std::nullopt, NonlinearCastEnd::Finished, true};
  if (!std::isfinite(start_time) || !std::isfinite(end_time)) return {std::nullopt, NonlinearCastEnd::NonFiniteTimes};

  // Equal radii keep the caller's order. When the order is swapped, the hit must be flipped back
  // so that its first point and normal belong to g1 again.
  if (!(g2.local_bounding_sphere().radius > g1.local_bounding_sphere().radius)) {
    return cast_ordered(dispatcher, motion1, g1, *sm1, motion2, g2, *sm2, start_time, end_time, allowance);
  }
  NonlinearCastResult r = cast_ordered(dispatcher, motion2, g2, *sm2, motion1, g1, *sm1, start_time, end_time, allowance);
  if (r.hit) r.hit = r.hit->flipped();
  return r;
}

void nonlinear_shape_cast_composite_part(NonlinearCompositeVisit& visit, const std::optional<Isometry>& part_pose,
                                         const Shape& part) {
  // The part turns about the composite's world rotation centre, not its own origin, so
  // prepend_pose re-expresses that centre in the part's frame.
  const RigidMotion motion = part_pose ? visit.motion1.prepend_pose(*part_pose) : visit.motion1;
  const QueryResult<std::optional<ShapeCastHit>> r = visit.dispatcher->cast_shapes_nonlinear(
      motion, part, visit.motion2, *visit.shape2, visit.start_time, visit.end_time, visit.stop_at_penetration);
  if (r.is_unsupported() || !*r) return;
  ShapeCastHit hit = **r;
  // The cast ran in the part's frame, so the first shape's side of the hit has to be moved into
  // the composite's.
  if (part_pose) hit = hit.transform1_by(*part_pose);
  if (visit.lane > 3) platform::fatal("internal error: composite cast lane out of range");
  const uint32_t lane = visit.lane;
  visit.times[lane] = hit.time_of_impact;
  // best_time is only read here; a tie is not better, and lowering it is left to the caller.
  visit.better[lane] = hit.time_of_impact < visit.best_time;
  visit.hits[lane] = std::pair{visit.part_index, hit};
}

}  // namespace quillet2d
