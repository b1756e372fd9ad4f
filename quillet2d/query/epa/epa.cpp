// Expanding polytope in 2D: start faces from GJK's simplex, then split the nearest face at the support
// point along its normal until the support gains nothing.
#include "quillet2d/query/epa/epa.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "quillet2d/query/gjk/constant_origin.hpp"
#include "quillet2d/query/gjk/gjk.hpp"

namespace quillet2d {

namespace {

// Builds the polygon edges and the entry points for the penetration search, whose loop is a
// template in the header. Edges refer to a shared vertex list by index and carry the weights that
// later turn the chosen edge into one point per shape. An edge too short for a direction gets a
// zero normal and is marked deleted, so the loop skips it.
struct EdgeNormal {
  Vector2 normal;
  bool deleted;
};

EdgeNormal edge_normal(Vector2 e) {
  const float sq = e.norm_squared();
  if (sq <= EPS_SQ_LENGTH) return {Vector2::zeros(), true};
  return {Vector2(e.y, -e.x) / std::sqrt(sq), false};
}

}  // namespace

std::pair<PolytopeFace, bool> PolytopeFace::new_face(std::span<const MinkowskiPoint> vertices,
                                                     std::array<uint32_t, 2> ends) {
  const Point2 a = vertices[ends[0]].point;
  const Point2 b = vertices[ends[1]].point;
  const Vector2 e = b - a;
  const float c = e.norm_squared();
  const EdgeNormal n = edge_normal(e);
  PolytopeFace face{ends, n.normal, Point2::zeros(), {0.0f, 0.0f}, n.deleted};
  if (c != 0.0f) {
    const float t = -a.dot(e);
    // For a = (-1, -2) and b = (3, -2), c is 16 and t is 4, so u = 0.25, the projection is (0, -2)
    // and the weights are {0.75, 0.25}. The tolerance can let u fall slightly outside 0 to 1.
    if (t >= -gjk::EPS_TOL && t <= gjk::EPS_TOL + c) {
      const float u = t / c;
      face.origin_projection = a + e * u;
      face.end_weights = {1.0f - u, u};
      return {face, true};
    }
  }
  return {face, false};
}

PolytopeFace PolytopeFace::with_projection(std::span<const MinkowskiPoint> vertices, Point2 origin_projection,
                                           std::array<float, 2> end_weights, std::array<uint32_t, 2> ends) {
  const EdgeNormal n = edge_normal(vertices[ends[1]].point - vertices[ends[0]].point);
  return {ends, n.normal, origin_projection, end_weights, n.deleted};
}

std::pair<Point2, Point2> PolytopeFace::closest_points(std::span<const MinkowskiPoint> vertices) const {
  const MinkowskiPoint& from = vertices[ends[0]];
  const MinkowskiPoint& to = vertices[ends[1]];
  // Each vertex is a difference of two support points, so the same weights apply to both shapes.
  return {from.support1 * end_weights[0] + to.support1 * end_weights[1],
          from.support2 * end_weights[0] + to.support2 * end_weights[1]};
}

// Queue entries index faces and faces index vertices, so the three lists must be emptied together.
void EPA::reset() {
  vertices_.clear();
  faces_.clear();
  queue_.clear();
}

std::optional<EpaResult> EPA::closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
                                             const VoronoiSimplex& simplex) {
  return closest_points_typed(pos12, g1, g2, simplex);
}

std::optional<Point2> EPA::project_origin(const Isometry& pose, const SupportMap& shape,
                                          const VoronoiSimplex& simplex) {
  const ConstantOrigin point;
  // The origin acts as the second shape, hence the inverted pose; point1 is already in the shape's
  // frame.
  if (auto found = closest_points(pose.inverse(), shape, point, simplex)) return found->point1;
  return std::nullopt;
}

}  // namespace quillet2d
