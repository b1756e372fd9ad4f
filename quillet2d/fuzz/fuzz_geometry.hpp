// What the geometry fuzz targets share: reading floats, poses and rays from the fuzzer's bytes, the
// invariant check, and the queries every accepted shape must answer without stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d::fuzz {

// A broken invariant traps, so libFuzzer keeps the input.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads the fuzzer's bytes front to back; past the end every value is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool flag() { return (byte() & 1u) != 0; }
  // Raw bits: NaN, infinities, subnormals and huge values come as often as ordinary ones.
  float raw_float() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Half the time a small value on a 1/64 grid (so vertices repeat and edges line up), else raw bits.
  float value() {
    if (flag()) return static_cast<float>(static_cast<std::int8_t>(byte())) * 0.015625f;
    return raw_float();
  }
  Point2 point() {
    const float x = value();
    return {x, value()};
  }
  Isometry pose() {
    const float angle = value();
    const Point2 t = point();
    return {Rotation::from_angle(angle), t};
  }
  Ray ray() {
    const Point2 origin = point();
    return {origin, point()};
  }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline bool is_nan_point(Point2 p) { return p.x != p.x && p.y != p.y; }

// Every ray and point query of the shape interface, at the shape's frame and at a pose. `checked`:
// the shape came through a constructor that refuses what its arithmetic cannot carry, so a query in
// range gets a finite answer and one out of range a miss or NaN. (A ball's projection of its exact
// centre is documented as non-finite, so balls and cuboids are held only to answering.)
inline void query_shape(const Shape& shape, Input& in, bool checked) {
  const Ray ray = in.ray();
  const float max_toi = in.value();
  const bool solid = in.flag();
  const auto hit = shape.ray_intersection(ray, max_toi, solid);
  // The ball and the cuboid only have to answer: the cuboid computes the two forms by different
  // tests, which part ways on rays grazing a face from a corner, and reports a solid hit from inside
  // at time 0 whatever the maximum.
  if (hit && checked) {
    check(hit->time_of_impact >= 0.0f && hit->time_of_impact <= max_toi);
    check(in_coordinate_range(ray.origin));
  }
  const auto toi = shape.cast_local_ray(ray, max_toi, solid);
  check(!checked || toi.has_value() == hit.has_value());
  shape.intersects_local_ray(ray, max_toi);

  const Isometry pose = in.pose();
  if (const auto posed = shape.ray_intersection_at(pose, ray, max_toi, solid); posed && checked) {
    check(posed->time_of_impact >= 0.0f && posed->time_of_impact <= max_toi);
  }
  shape.cast_ray(pose, ray, max_toi, solid);
  shape.intersects_ray(pose, ray, max_toi);

  const Point2 p = in.point();
  const PointProjection proj = shape.project_local_point(p, solid);
  const auto [fproj, feature] = shape.project_local_point_with_feature(p);
  (void)feature;
  // A point in range gets a real answer; one out of range a NaN one, never "inside".
  if (checked && in_coordinate_range(p)) {
    check(is_finite(proj.point) && is_finite(fproj.point));
  } else if (checked) {
    check(is_nan_point(proj.point) && !proj.is_inside && is_nan_point(fproj.point));
  }
  const float max_dist = in.value();
  if (const auto within = shape.project_local_point_within(p, solid, max_dist)) {
    check((p - within->point).norm() <= max_dist);
  }
  shape.distance_to_local_point(p, solid);
  const bool contained = shape.contains_local_point(p);
  check(!checked || !contained || in_coordinate_range(p));

  shape.project_point(pose, p, solid);
  shape.project_point_with_feature(pose, p);
  shape.project_point_within(pose, p, solid, max_dist);
  shape.distance_to_point(pose, p, solid);
  shape.contains_point(pose, p);

  shape.local_aabb();
  shape.local_bounding_sphere();
  shape.aabb(pose);
  shape.bounding_sphere(pose);
  shape.swept_aabb(pose, in.pose());
  shape.mass_properties(in.value());
  shape.ccd_thickness();
  shape.clone_shape();
}

inline bool is_finite_pose(const Isometry& pose) {
  return is_finite(Vector2{pose.rotation.re, pose.rotation.im}) && in_coordinate_range(pose.translation);
}

// Every pair query of the dispatcher, the linear and nonlinear casts, and a manifold carried through
// two updates. Finite input in range never gets a NaN distance or time of impact.
inline void query_pair(const Shape& shape1, const Shape& shape2, Input& in) {
  const DefaultQueryDispatcher dispatcher;
  const Isometry pos12 = in.pose();
  const float prediction = in.value();
  // Negative or NaN margins and predictions are documented stops of the closest points of balls and
  // half-spaces, of the composite contact and of the manifold update; they get 0 here.
  const float distance = prediction >= 0.0f ? prediction : 0.0f;
  const bool finite = is_finite_pose(pos12) && distance <= MAX_COORDINATE;
  dispatcher.intersection_test(pos12, shape1, shape2);
  const auto d = dispatcher.distance(pos12, shape1, shape2);
  if (finite && d.is_ok()) check(*d >= 0.0f);
  const auto c = dispatcher.contact(pos12, shape1, shape2, distance);
  if (finite && c.is_ok() && *c) check((*c)->dist == (*c)->dist);
  dispatcher.closest_points(pos12, shape1, shape2, distance);

  ShapeCastOptions options;
  const Vector2 vel = in.point();
  options.max_time_of_impact = in.value();
  options.target_distance = in.flag() ? 0.0f : distance;
  options.stop_at_penetration = in.flag();
  options.compute_impact_geometry_on_penetration = in.flag();
  const auto cast = dispatcher.cast_shapes(pos12, vel, shape1, shape2, options);
  if (cast.is_ok() && *cast) {
    const float toi = (*cast)->time_of_impact;
    check(toi >= 0.0f && toi <= options.max_time_of_impact);
  }

  RigidMotion motion1{in.pose(), in.point(), in.point(), in.value()};
  RigidMotion motion2{pos12, in.point(), vel, in.value()};
  const float start = in.value();
  const float end = in.value();
  const auto nl = dispatcher.cast_shapes_nonlinear(motion1, shape1, motion2, shape2, start, end, in.flag());
  if (nl.is_ok() && *nl) check((*nl)->time_of_impact == (*nl)->time_of_impact);

  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;
  for (const Isometry& pose : {pos12, in.pose()}) {
    const auto done = dispatcher.contact_manifolds(pose, shape1, shape2, distance, manifolds, workspace);
    if (done.is_unsupported()) return;
    for (const ContactManifold& m : manifolds) check(m.points.size() <= 2);
  }
}

}  // namespace quillet2d::fuzz
