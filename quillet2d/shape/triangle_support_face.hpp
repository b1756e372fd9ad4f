// The edge of a triangle most aligned with a direction, as a polygonal feature.
#pragma once

#include "quillet2d/math.hpp"
#include "quillet2d/shape/polygonal_feature.hpp"

namespace quillet2d {

// Edges are k = 0 (a to b), 1 (b to c), 2 (c to a), scored by their outward normal against `dir`
// ((e.y, -e.x) / |e| counter-clockwise, its opposite clockwise); the first edge with the highest score wins and degenerate edges never win over a
// proper one. Vertex ids are k and (k + 1) mod 3, the face id is k.
PolygonalFeature triangle_support_face(Point2 a, Point2 b, Point2 c, Vector2 dir);

}  // namespace quillet2d
