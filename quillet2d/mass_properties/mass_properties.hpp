// Mass distribution of a shape, collider or body, stored as inverses because the solver only divides.
#pragma once

#include <span>

#include "quillet2d/math.hpp"

namespace quillet2d {

struct MassProperties {
  Point2 local_com;
  float inv_mass = 0.0f;          // 0 when the mass is 0
  float inv_inertia_sqrt = 0.0f;  // 1 / sqrt(angular inertia), 0 when the inertia is 0

  static constexpr MassProperties zero() { return {}; }
  // Inverses are taken only of non-zero values; NaN stays NaN.
  static MassProperties from_com_mass_inertia(Point2 com, float mass, float inertia);

  float mass() const;
  float principal_inertia() const;

  MassProperties transform_by(const Isometry& pose) const;
  MassProperties add(const MassProperties& other) const;
  void add_assign(const MassProperties& other) { *this = add(other); }
  MassProperties set_mass(float new_mass, bool adjust_inertia) const;

  static MassProperties from_ball(float density, float radius);
  static MassProperties from_cuboid(float density, Vector2 half_extents);
  static MassProperties from_capsule(float density, Point2 a, Point2 b, float radius);
  static MassProperties from_triangle(float density, Point2 a, Point2 b, Point2 c);
  static MassProperties from_convex_polygon(float density, std::span<const Point2> points);

  constexpr bool operator==(const MassProperties&) const = default;
};

// Heron's rule in its numerically stable form.
float triangle_area(Point2 p, Point2 q, Point2 r);
struct AreaAndCenter {
  float area;
  Point2 center;
};
// Needs at least one point.
AreaAndCenter convex_polygon_area_and_center(std::span<const Point2> points);

}  // namespace quillet2d
