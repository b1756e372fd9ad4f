// Support edge of a triangle.
#include "quillet2d/shape/triangle_support_face.hpp"

#include <cmath>

#include "quillet2d/shape/feature_id.hpp"

namespace quillet2d {

PolygonalFeature triangle_support_face(Point2 a, Point2 b, Point2 c, Vector2 dir) {
  const Point2 vertices[3] = {a, b, c};
  // (e.y, -e.x) points out of a counter-clockwise triangle only; a clockwise one needs it turned
  // around. A flat triangle has no outside, and keeps the counter-clockwise form.
  const float outward = (b - a).perp(c - a) < 0.0f ? -1.0f : 1.0f;
  uint32_t best_edge = 0;
  float best_score = -MAXF;
  for (uint32_t k = 0; k < 3; ++k) {
    const Vector2 e = vertices[(k + 1) % 3] - vertices[k];
    const float sq = e.norm_squared();
    float score = -MAXF;
    if (sq > 0.0f) {
      const float len = std::sqrt(sq);
      const Vector2 normal = Vector2{e.y / len, -e.x / len} * outward;
      // A score that overflows below -MAXF (or is NaN) ranks with the degenerate edges.
      score = max_num(normal.dot(dir), -MAXF);
    }
    if (k == 0 || score > best_score) {
      best_edge = k;
      best_score = score;
    }
  }

  const uint32_t next = (best_edge + 1) % 3;
  PolygonalFeature feature;
  feature.vertices[0] = vertices[best_edge];
  feature.vertices[1] = vertices[next];
  feature.vids[0] = FeatureId::pack_vertex(best_edge);
  feature.vids[1] = FeatureId::pack_vertex(next);
  feature.fid = FeatureId::pack_face(best_edge);
  feature.num_vertices = 2;
  return feature;
}

}  // namespace quillet2d
