// Linear shape casts: the closed form for two balls, the support point against a half-space, GJK on
// the Minkowski difference for two support maps, and the height field cell by cell.
#include "quillet2d/query/shape_cast/cast_shapes.hpp"

#include <cmath>
#include <cstdint>

#include "quillet2d/query/contact.hpp"
#include "quillet2d/query/gjk/cast_minkowski_ray.hpp"
#include "quillet2d/shape/halfspace.hpp"

namespace quillet2d {

// Finds when a translating shape first meets another, and where. The routines for balls,
// half-spaces and support maps work out a time first, drop it when it lies past the maximum, then
// express each witness and normal in its own shape's frame. The support-map-first order of the
// half-space pair runs its mirror and exchanges the two sides. The height field solves nothing
// itself: it picks cells by the shape's box, sends each segment through the dispatcher and keeps
// the earliest hit.
std::optional<ShapeCastHit> cast_shapes_ball_ball(const Isometry& pos12, Vector2 local_vel12, float radius1,
                                                  float radius2, const ShapeCastOptions& options) {
  const Vector2 t = pos12.translation;
  const Vector2 v = local_vel12;
  const float r = radius1 + radius2 + options.target_distance;
  const float a = v.norm_squared();
  // The centres are r apart when a*s^2 + 2*b*s + c = 0, so c > 0 means the balls start apart. With
  // t = (5, 0), v = (-1, 0), both radii 1 and no target distance: r = 2, a = 1, c = 21, b = -5,
  // disc = 4 and the time is 5 - 2 = 3.
  const float c = t.norm_squared() - r * r;

  float toi;
  bool from_outside;
  if (a == 0.0f) {
    if (c > 0.0f) return std::nullopt;
    toi = 0.0f;
    from_outside = false;
  } else {
    const float b = t.dot(v);
    if (c > 0.0f && b > 0.0f) return std::nullopt;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return std::nullopt;
    toi = (-b - std::sqrt(disc)) / a;
    // The smaller root is where the balls first meet. It is not positive when they already touch
    // or overlap, and the impact then counts as time 0.
    from_outside = toi > 0.0f;
    if (!from_outside) toi = 0.0f;
  }
  // Also a NaN time.
  if (!(toi <= options.max_time_of_impact)) return std::nullopt;

  Vector2 normal1{1.0f, 0.0f};
  Point2 witness1;
  Point2 witness2;
  Vector2 normal2;
  // Dividing by r is impossible here, so the x axis stands in as the normal and the witnesses keep
  // their default value.
  if (r == 0.0f) {
    normal2 = -pos12.rotation.inverse_transform(normal1);
  } else {
    normal1 = (t + v * toi) / r;
    normal2 = -pos12.rotation.inverse_transform(normal1);
    witness1 = normal1 * radius1;
    witness2 = normal2 * radius2;
  }
  // normal1 points from ball 1 to ball 2, so a product of zero or more means the balls part, slide
  // past each other or stand still.
  if (toi < PEN_TIME && !options.stop_at_penetration && v.dot(normal1) >= 0.0f) return std::nullopt;

  ShapeCastStatus status = ShapeCastStatus::Converged;
  // The comparison is strict: balls exactly r apart at the start report time 0 but stay Converged.
  if (!from_outside && r * r > t.norm_squared()) status = ShapeCastStatus::PenetratingOrWithinTargetDistance;
  return ShapeCastHit{toi, witness1, witness2, normal1, normal2, status};
}

std::optional<ShapeCastHit> cast_shapes_halfspace_support_map(const Isometry& pos12, Vector2 local_vel12,
                                                              Vector2 halfspace_normal, const SupportMap& shape,
                                                              const ShapeCastOptions& options) {
  const Vector2 n = halfspace_normal;
  const Vector2 v = local_vel12;
  const float tau = options.target_distance;
  // Motion along the outward normal can only widen the gap, so the whole cast is dropped whatever
  // the start. Motion parallel to the plane still goes on to the ray test.
  if (!options.stop_at_penetration && v.dot(n) > 0.0f) return std::nullopt;

  // The shape's deepest point against the normal, in the half-space's frame. As nothing rotates,
  // its path alone decides the impact, and the cast becomes one ray.
  Point2 e;
  if (tau > 0.0f) {
    // The toward variant takes a unit direction, and rotating can leave the length slightly off.
    // That length also scales the tau offset below.
    const MaybeUnit u = try_normalize(pos12.rotation.inverse_transform(-n), 0.0f);
    const Vector2 dir = u.ok ? u.dir : pos12.rotation.inverse_transform(-n);
    e = pos12.transform_point(shape.local_support_point_toward(dir) + dir * tau);
  } else {
    e = shape.support_point(pos12, -n);
  }

  const auto hit = HalfSpace(n).ray_intersection(Ray{e, v}, options.max_time_of_impact, true);
  if (!hit || !(hit->time_of_impact <= options.max_time_of_impact)) return std::nullopt;
  const float toi = hit->time_of_impact;
  const Point2 q = e + v * toi;
  // Drops q onto the plane. For a lowest point 3 above it, tau = 1 and v = -2n, e starts at height
  // 2 and the time is 1.
  const Point2 witness1 = q - n * n.dot(q);
  // Adding n * tau takes back the growth, which leaves the shape's real support point before it
  // goes into its own frame.
  const Point2 witness2 = pos12.inverse_transform_point(e + n * tau);
  const ShapeCastStatus status =
      n.dot(e) < 0.0f ? ShapeCastStatus::PenetratingOrWithinTargetDistance : ShapeCastStatus::Converged;
  return ShapeCastHit{toi, witness1, witness2, n, -pos12.rotation.inverse_transform(n), status};
}

std::optional<ShapeCastHit> cast_shapes_support_map_halfspace(const Isometry& pos12, Vector2 local_vel12,
                                                              const SupportMap& shape, Vector2 halfspace_normal,
                                                              const ShapeCastOptions& options) {
  // Seen from the support map, the half-space is the one that moves: the velocity changes sign and
  // is rotated into the half-space's frame.
  const Vector2 vel21 = -pos12.rotation.inverse_transform(local_vel12);
  auto hit = cast_shapes_halfspace_support_map(pos12.inverse(), vel21, halfspace_normal, shape, options);
  if (hit) return hit->flipped();
  return std::nullopt;
}

std::optional<ShapeCastHit> cast_shapes_support_map_support_map(const Isometry& pos12, Vector2 local_vel12,
                                                                const SupportMap& shape1, const SupportMap& shape2,
                                                                const ShapeCastOptions& options) {
  const float tau = options.target_distance;
  VoronoiSimplex simplex;
  const auto ray = tau > 0.0f ? gjk::cast_minkowski_ray_grown(pos12, shape1, tau, shape2, local_vel12, simplex)
                              : gjk::cast_minkowski_ray(pos12, shape1, shape2, local_vel12, simplex);
  if (!ray || !(ray->time_of_impact <= options.max_time_of_impact)) return std::nullopt;
  const float toi = ray->time_of_impact;

  // Dropping a separating start needs a contact normal, so the contact query also runs when only
  // that test asks for it. The MAXF prediction lets it answer across the small gap a time just
  // under PEN_TIME can leave.
  if (toi < PEN_TIME && (options.compute_impact_geometry_on_penetration || !options.stop_at_penetration)) {
    const auto c = contact_support_map_support_map(pos12, shape1, shape2, MAXF);
    if (!c) return std::nullopt;
    if (!options.stop_at_penetration && local_vel12.dot(c->normal1) >= 0.0f) return std::nullopt;
    return ShapeCastHit{toi, c->point1, c->point2, c->normal1, c->normal2,
                        ShapeCastStatus::PenetratingOrWithinTargetDistance};
  }
  // The grown cast puts witness1 on shape 1's enlarged outline; stepping back by n * tau returns
  // it to the shape itself.
  const Vector2 n = ray->normal;
  return ShapeCastHit{toi,
                      ray->witness1 - n * tau,
                      pos12.inverse_transform_point(ray->witness2),
                      n,
                      -pos12.rotation.inverse_transform(n),
                      toi == 0.0f ? ShapeCastStatus::PenetratingOrWithinTargetDistance : ShapeCastStatus::Converged};
}

namespace {

// floor or ceil of a cell coordinate as a signed index: NaN gives 0, values beyond +-2^40 (far past
// any cell count) saturate there, so the neighbouring indices the sweeps form cannot overflow.
int64_t saturating_index(float v) {
  constexpr float limit = 0x1p40f;
  // Converting NaN or a value too large for int64_t is undefined, so these tests must come before
  // the cast.
  if (v != v) return 0;
  if (v <= -limit) return -(int64_t{1} << 40);
  if (v >= limit) return int64_t{1} << 40;
  return static_cast<int64_t>(v);
}

}  // namespace

QueryResult<std::optional<ShapeCastHit>> cast_shapes_heightfield_shape(const QueryDispatcher& dispatcher,
                                                                       const Isometry& pos12, Vector2 local_vel12,
                                                                       const HeightField& heightfield,
                                                                       const Shape& shape,
                                                                       const ShapeCastOptions& options) {
  const float tau = options.target_distance;
  const Aabb box = shape.aabb(pos12).loosened(tau);
  const Vector2 v = local_vel12;
  const float sx = heightfield.scale().x;
  const auto n = static_cast<int64_t>(heightfield.heights().size());
  const float w = heightfield.cell_width();
  const float xl = box.mins.x / sx;
  const float xr = box.maxs.x / sx;

  // Cell i starts at i * w - 0.5 before scaling; lo is the first cell covered and hi is one past
  // the last. With w = 0.125, sx = 16 and a box from x = -1 to 1, the quotients 3.5 and 4.5 give
  // lo = 3 and hi = 5.
  const int64_t lo = saturating_index(std::floor((xl + 0.5f) / w));
  const int64_t hi = saturating_index(std::ceil((xr + 0.5f) / w));

  std::optional<ShapeCastHit> best;
  bool unsupported = false;
  const auto cast_segment = [&](int64_t i) {
    const auto segment = heightfield.segment_at(static_cast<uint32_t>(i));
    if (!segment) return;
    const auto hit = dispatcher.cast_shapes(pos12, v, *segment, shape, options);
    if (hit.is_unsupported()) {
      unsupported = true;
      return;
    }
    // Only a strictly earlier time replaces the best, so on a tie the cell cast first wins.
    if (*hit && (!best || (*hit)->time_of_impact < best->time_of_impact)) best = **hit;
  };

  // The cells the grown box covers (one more towards the motion).
  int64_t start = v.x > 0.0f ? lo : lo - 1;
  int64_t end = v.x > 0.0f ? hi + 1 : hi;
  // The last cell is n - 2, so n - 1 is an exclusive end. A box wholly beside the field leaves
  // this range empty.
  start = start < 0 ? 0 : (start > n - 1 ? n - 1 : start);
  if (end > n - 1) end = n - 1;
  for (int64_t i = start; i < end && !unsupported; ++i) cast_segment(i);

  // The cells the grown box's leading edge reaches by the maximum time, following the motion. The
  // centre would reach them half a box later, and a wide box meets a bump before its centre is over it.
  const float tmax = options.max_time_of_impact;
  if (v.x > 0.0f) {
    // From the cell after the last one swept above; from cell 0 when the box starts left of the field.
    for (int64_t i = hi > -1 ? hi : -1; !unsupported;) {
      if (i >= n - 2) break;
      ++i;
      const float edge = (static_cast<float>(i) * w - 0.5f) * sx;
      // Continuing that example with n = 9, v.x = 1 and tmax = 4: cell 6 starts at x = 4, a gap of
      // 3, and is cast; cell 7 starts at 6, a gap of 5, and ends the sweep.
      if (!(edge - box.maxs.x <= v.x * tmax)) break;
      cast_segment(i);
    }
  } else if (v.x < 0.0f) {
    // From the cell before the first one swept above; from the last cell when the box starts right of
    // the field.
    for (int64_t i = lo - 1 < n - 1 ? lo - 1 : n - 1; !unsupported;) {
      if (i <= 0) break;
      // Read before the decrement, this is the right border of the cell about to be cast, the side
      // a box moving left meets first.
      const float edge = (static_cast<float>(i) * w - 0.5f) * sx;
      --i;
      if (!(edge - box.mins.x >= v.x * tmax)) break;
      cast_segment(i);
    }
  }
  // One unsupported segment outweighs hits already found, since an uncast cell might hold an
  // earlier one.
  if (unsupported) return Unsupported{};
  return best;
}

}  // namespace quillet2d
