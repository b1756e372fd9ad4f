// The working simplex of GJK in 2D: up to three Minkowski points, reduced after every push to the
// smallest sub-simplex that holds the point nearest to the origin. It also keeps the state it had
// before the last push so a run that stops making progress can still report the previous closest
// pair after the current simplex has moved on.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "quillet2d/math.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"

namespace quillet2d {

class VoronoiSimplex {
 public:
  // saved order (0, 1, 2), everything else zero: one vertex at the origin.
  VoronoiSimplex() = default;

  // Starts over from one vertex (the saved order and weights are left as they are).
  void reset(const MinkowskiPoint& point);
  // False, and nothing added, when the point repeats a kept one (squared distance below eps_tol).
  // The simplex must hold fewer than three vertices.
  bool push_vertex(const MinkowskiPoint& point);
  // Stops the program when i names no kept vertex.
  const MinkowskiPoint& vertex(uint32_t i) const;
  // Projects the origin on the simplex, keeps only the feature it lands on and returns the projection.
  // A triangle that holds the origin is kept whole.
  Point2 reduce_to_origin_feature();
  // (point on the first shape, point on the second shape) from the barycentric weights, of the current
  // state or of the state before the last push.
  std::pair<Point2, Point2> witness_points(bool saved) const;
  // Moves every kept vertex's difference point (the ray cast advancing its origin); supports stay.
  void translate_points(Vector2 shift);

  // Index of the last kept vertex: 0 a point, 1 a segment, 2 a triangle.
  uint32_t dim() const { return dim_; }
  uint32_t saved_dim() const { return saved_dim_; }
  const std::array<float, 2>& weights() const { return weights_; }

  // The same operations under the names the manifold code uses.
  Point2 reduce_to_closest() { return reduce_to_origin_feature(); }
  bool push_point(const MinkowskiPoint& point) { return push_vertex(point); }
  uint32_t dimension() const { return dim_; }

 private:
  void swap_vertices(uint32_t i, uint32_t j);

  std::array<uint32_t, 3> saved_order_{0, 1, 2};
  uint32_t saved_dim_ = 0;  // NO_INDEX: empty
  std::array<float, 2> saved_weights_{0.0f, 0.0f};
  std::array<MinkowskiPoint, 3> vertices_{};
  std::array<float, 2> weights_{0.0f, 0.0f};
  uint32_t dim_ = 0;  // NO_INDEX: empty
};

namespace gjk {
// The closest point on each shape from the simplex, as the manifold code names it.
inline std::pair<Point2, Point2> simplex_points(const VoronoiSimplex& simplex, bool previous) {
  return simplex.witness_points(previous);
}
}  // namespace gjk

}  // namespace quillet2d
