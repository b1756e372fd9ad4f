// Ray casts worked out in closed form for the capsule (its core segment grown by the radius) and the
// convex polygon (a slab test over its edges), instead of the support-map iteration whose tolerance
// lets rays that clear a shape by a millimetre hit it and tilts the normals near corners.
#pragma once

#include <optional>
#include <span>

#include "quillet2d/math.hpp"
#include "quillet2d/query/ray.hpp"

namespace quillet2d {

// The capsule with core a-b and radius r. The solid and hollow forms follow the shape interface: from
// inside, solid gives time 0 (normal -dir/|dir|), hollow the exit with the normal pointing back in.
// A ray that is not finite, starts beyond MAX_COORDINATE, or has a zero direction misses, as it did
// through the support-map iteration.
std::optional<RayIntersection> capsule_ray_intersection(Point2 a, Point2 b, float radius, const Ray& ray, float max_toi,
                                                        bool solid);

// The convex polygon with these vertices and edge normals (either winding). Same conventions.
std::optional<RayIntersection> convex_polygon_ray_intersection(std::span<const Point2> points,
                                                               std::span<const Vector2> normals, const Ray& ray,
                                                               float max_toi, bool solid);

}  // namespace quillet2d
