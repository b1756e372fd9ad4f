// The expanding polytope: when GJK reports an overlap, grows a polygon inside the Minkowski difference
// from GJK's final simplex until the edge nearest to the origin is known, which gives the penetration
// normal and the witness points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "quillet2d/math.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"
#include "quillet2d/query/gjk/voronoi_simplex.hpp"
#include "quillet2d/shape/shape.hpp"
#include "quillet2d/utils/binary_heap.hpp"
#include "quillet2d/utils/small_vector.hpp"

namespace quillet2d {

// An edge of the polygon.
struct PolytopeFace {
  std::array<uint32_t, 2> ends{0, 0};  // indices into the vertices (from, to)
  // Outward for a counter-clockwise polygon; (0, 0) for an edge too short to have one.
  Vector2 normal;
  Point2 origin_projection;
  std::array<float, 2> end_weights{0.0f, 0.0f};  // of `ends`, giving the projection
  bool deleted = false;                           // too short: never expanded

  // The face and whether the origin projects inside it (within eps_tol).
  static std::pair<PolytopeFace, bool> new_face(std::span<const MinkowskiPoint> vertices,
                                                std::array<uint32_t, 2> ends);
  static PolytopeFace with_projection(std::span<const MinkowskiPoint> vertices, Point2 origin_projection,
                                      std::array<float, 2> end_weights, std::array<uint32_t, 2> ends);
  // The projection carried to both shapes by the end weights.
  std::pair<Point2, Point2> closest_points(std::span<const MinkowskiPoint> vertices) const;
};

struct FaceKey {
  uint32_t face;
  float key;  // distance to the origin negated, so the nearest face comes out first
};

struct FaceKeyGreater {
  bool operator()(const FaceKey& a, const FaceKey& b) const { return a.key > b.key; }
};

struct EpaResult {
  Point2 point1;   // on the first shape
  Point2 point2;   // on the second shape, in the first shape's frame
  Vector2 normal;  // unit, from the first shape toward the second
};

// A workspace; every call starts by emptying it. Its lists live inside the object up to a size that
// ordinary pairs stay within, so a query allocates nothing. Its lists live inside the object up to a size that
// ordinary pairs stay within, so a query allocates nothing.
class EPA {
 public:
  void reset();

  // Penetration of g1 and g2 (g2 at pos12) from the simplex GJK left after an overlap. None when the
  // simplex does not surround the origin after all or the expansion does not converge.
  std::optional<EpaResult> closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
                                          const VoronoiSimplex& simplex);
  // The same for one shape against the point that the pose's inverse carries the origin to: the point
  // of the shape's boundary nearest to it (in the shape's frame).
  std::optional<Point2> project_origin(const Isometry& pose, const SupportMap& shape, const VoronoiSimplex& simplex);

  std::span<const MinkowskiPoint> vertices() const { return vertices_; }
  std::span<const PolytopeFace> faces() const { return faces_; }

 private:
  // Room for the expansions of two polygons of a few vertices each before anything is allocated.
  static constexpr std::size_t INLINE_VERTICES = 16;
  static constexpr std::size_t INLINE_FACES = 2 * INLINE_VERTICES;

  SmallVector<MinkowskiPoint, INLINE_VERTICES> vertices_;
  SmallVector<PolytopeFace, INLINE_FACES> faces_;
  BinaryHeap<FaceKey, FaceKeyGreater, SmallVector<FaceKey, INLINE_FACES>> queue_;
};

}  // namespace quillet2d
