// Axis-aligned boxes: the bounding volume of every shape, the broad phase and the trees.
#pragma once

#include <cmath>
#include <iosfwd>
#include <optional>
#include <span>

#include "platform/fatal.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/query/point.hpp"

namespace quillet2d {

struct Ray;

// A point projected on a box together with the vector that moved it there (projection = point + shift).
struct ProjectionWithShift {
  PointProjection projection;
  Vector2 shift;
};

struct Aabb {
  Point2 mins;
  Point2 maxs;

  static constexpr Aabb new_box(Point2 mins, Point2 maxs) { return {mins, maxs}; }
  // The empty box: merging any box into it gives that box.
  static constexpr Aabb new_invalid() { return {{MAXF, MAXF}, {-MAXF, -MAXF}}; }
  // Stops the program on an empty list.
  static Aabb from_points(std::span<const Point2> points);

  constexpr Point2 center() const { return (mins + maxs) * 0.5f; }
  constexpr Vector2 half_extents() const { return (maxs - mins) * 0.5f; }
  constexpr Vector2 extents() const { return maxs - mins; }
  constexpr Aabb merged(const Aabb& o) const { return {inf(mins, o.mins), sup(maxs, o.maxs)}; }
  constexpr void merge(const Aabb& o) { *this = merged(o); }
  // Stops the program on a negative or NaN margin.
  // Inline, with transform_by below: the part-tree walks form a box per part and per pair update.
  Aabb loosened(float margin) const {
    // Written as a negated test so that a NaN margin is refused too.
    if (!(margin >= 0.0f)) platform::fatal("The loosening margin must be positive.");
    const Vector2 m{margin, margin};
    return {mins - m, maxs + m};
  }
  // Closed intervals: boxes that only touch intersect.
  constexpr bool intersects(const Aabb& o) const {
    return mins.x <= o.maxs.x && o.mins.x <= maxs.x && mins.y <= o.maxs.y && o.mins.y <= maxs.y;
  }
  constexpr bool contains_local_point(Point2 p) const {
    return p.x >= mins.x && p.x <= maxs.x && p.y >= mins.y && p.y <= maxs.y;
  }
  constexpr bool contains(const Aabb& o) const {
    return o.mins.x >= mins.x && o.mins.y >= mins.y && o.maxs.x <= maxs.x && o.maxs.y <= maxs.y;
  }
  constexpr float volume() const { return (maxs.x - mins.x) * (maxs.y - mins.y); }
  Aabb transform_by(const Isometry& pose) const {
    const Point2 c = pose.transform_point(center());
    const Vector2 he = half_extents();
    const float ac = std::fabs(pose.rotation.re);
    const float as = std::fabs(pose.rotation.im);
    const Vector2 ws{ac * he.x + as * he.y, as * he.x + ac * he.y};
    return {c - ws, c + ws};
  }
  // Slab test; see the .cpp for the exact solid/non-solid rules.
  std::optional<float> ray_toi(const Ray& ray, float max_toi, bool solid) const;
  // Closest point of the box. A point inside (or on the boundary) stays where it is when `solid`;
  // otherwise it moves to the nearest face.
  ProjectionWithShift project_local_point_and_shift(Point2 p, bool solid) const;

  constexpr bool operator==(const Aabb&) const = default;
};

// Debug text naming both fields: "Aabb { mins: [x, y], maxs: [x, y] }".
std::ostream& operator<<(std::ostream& os, const Aabb& box);

struct BoundingSphere {
  Point2 center;
  float radius = 0.0f;

  static constexpr BoundingSphere new_sphere(Point2 c, float r) { return {c, r}; }
  // Centred on utils::center of the points, reaching the farthest one. Stops the program on an empty set.
  static BoundingSphere from_points(std::span<const Point2> points);
  BoundingSphere transform_by(const Isometry& pose) const { return {pose.transform_point(center), radius}; }
  constexpr bool operator==(const BoundingSphere&) const = default;
};

}  // namespace quillet2d
