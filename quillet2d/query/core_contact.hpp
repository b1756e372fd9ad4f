// Exact contact of two polygonal cores (segments or convex polygons given by their corners, both in
// one frame): the least overlap over the edge normals of both where they overlap (the Minkowski
// difference of two polygons has no other edge), else their nearest vertex-edge pair. The rounded
// shapes (capsules) use it where the GJK iteration, which stops within a thousandth of the distance,
// and EPA on a rounded support map are not exact enough.
#pragma once

#include <vector>

#include "quillet2d/math.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

struct CoreContact {
  Point2 point1;   // on core 1
  Point2 point2;   // on core 2
  Vector2 normal;  // unit, from core 1 toward core 2
  float dist;      // signed: negative by the depth where the cores overlap
};

// Corners of a shape's polygonal core: a capsule's or segment's two ends, a triangle's, cuboid's or
// convex polygon's vertices, with the radius the core is grown by. No corners for any other shape.
std::vector<Point2> core_corners(const Shape& shape, float* radius);
std::vector<Point2> core_corners(const PolygonalFeatureMap& map);

// Both lists non-empty.
CoreContact core_contact(const std::vector<Point2>& core1, const std::vector<Point2>& core2);

}  // namespace quillet2d
