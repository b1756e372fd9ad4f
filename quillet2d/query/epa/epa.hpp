// The expanding polytope: when GJK reports an overlap, grows a polygon inside the Minkowski difference
// from GJK's final simplex until the edge nearest to the origin is known, which gives the penetration
// normal and the witness points.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/fatal.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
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
// ordinary pairs stay within, so a query allocates nothing.
class EPA {
 public:
  void reset();

  // Penetration of g1 and g2 (g2 at pos12) from the simplex GJK left after an overlap. None when the
  // simplex does not surround the origin after all or the expansion does not converge.
  std::optional<EpaResult> closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
                                          const VoronoiSimplex& simplex);
  // The same for any support-map types (see gjk::closest_points_typed): direct support calls for
  // concrete shapes, the same results.
  template <typename G1, typename G2>
  std::optional<EpaResult> closest_points_typed(const Isometry& pos12, const G1& g1, const G2& g2,
                                                const VoronoiSimplex& simplex);
  // The same for one shape against the point that the pose's inverse carries the origin to: the point
  // of the shape's boundary nearest to it (in the shape's frame).
  std::optional<Point2> project_origin(const Isometry& pose, const SupportMap& shape, const VoronoiSimplex& simplex);

  std::span<const MinkowskiPoint> vertices() const { return vertices_; }
  std::span<const PolytopeFace> faces() const { return faces_; }

 private:
  // Convergence gap of the expansion, and the stop of the single-vertex normal search.
  static constexpr float GAP = 1.1920929e-5f;
  // A support point this close (squared) to the contact point ends the single-vertex normal search.
  static constexpr float SEARCH_STOP_SQ = 1.4210855e-10f;
  static constexpr int SEARCH_STEPS = 100;
  static constexpr uint32_t MAX_EXPANSIONS = 10000;

  static EpaResult result_of_face(const PolytopeFace& face, std::span<const MinkowskiPoint> vertices) {
    auto [p1, p2] = face.closest_points(vertices);
    return {p1, p2, face.normal};
  }

  // Room for the expansions of two polygons of a few vertices each before anything is allocated.
  static constexpr std::size_t INLINE_VERTICES = 16;
  static constexpr std::size_t INLINE_FACES = 2 * INLINE_VERTICES;

  SmallVector<MinkowskiPoint, INLINE_VERTICES> vertices_;
  SmallVector<PolytopeFace, INLINE_FACES> faces_;
  BinaryHeap<FaceKey, FaceKeyGreater, SmallVector<FaceKey, INLINE_FACES>> queue_;
};

template <typename G1, typename G2>
std::optional<EpaResult> EPA::closest_points_typed(const Isometry& pos12, const G1& g1, const G2& g2,
                                                   const VoronoiSimplex& simplex) {
  reset();
  const uint32_t dim = simplex.dim();
  if (dim > 2) platform::fatal("internal error: EPA started from a simplex of unexpected dimension");
  for (uint32_t i = 0; i <= dim; ++i) vertices_.push_back(simplex.vertex(i));

  if (dim == 0) {
    // The shapes touch at one point: turn the normal until neither shape reaches past it.
    Vector2 n(0.0f, 1.0f);
    const Point2 p1 = vertices_[0].support1;
    for (int i = 0; i < SEARCH_STEPS; ++i) {
      Vector2 d = g1.local_support_point(n) - p1;
      const float sq = d.norm_squared();
      if (sq <= SEARCH_STOP_SQ) break;
      d = d / std::sqrt(sq);
      if (n.dot(d) < GAP) break;
      n = Vector2(-d.y, d.x);
    }
    const Point2 p2 = vertices_[0].support2;
    for (int i = 0; i < SEARCH_STEPS; ++i) {
      Vector2 d = gjk::support_point_at(g2, pos12, -n) - p2;
      const float sq = d.norm_squared();
      if (sq <= SEARCH_STOP_SQ) break;
      d = d / std::sqrt(sq);
      if ((-n).dot(d) < GAP) break;
      n = Vector2(-d.y, d.x);
    }
    // The touching point itself on each shape (not the frame origin, which lies on neither).
    return EpaResult{p1, p2, n};
  }

  if (dim == 1) {
    // The origin lies on a segment: its two sides, each keyed by its plain distance.
    faces_.push_back(PolytopeFace::with_projection(vertices_, Point2::zeros(), {1.0f, 0.0f}, {0, 1}));
    faces_.push_back(PolytopeFace::with_projection(vertices_, Point2::zeros(), {1.0f, 0.0f}, {1, 0}));
    const float k0 = faces_[0].normal.dot(vertices_[0].point);
    if (k0 > gjk::EPS_TOL) return std::nullopt;
    queue_.push({0, k0});
    const float k1 = faces_[1].normal.dot(vertices_[1].point);
    if (k1 > gjk::EPS_TOL) return std::nullopt;
    queue_.push({1, k1});
  } else {
    const Vector2 ab = vertices_[1].point - vertices_[0].point;
    const Vector2 ac = vertices_[2].point - vertices_[0].point;
    // Counter-clockwise, so that the edge normals point outward.
    if (ab.perp(ac) < 0.0f) std::swap(vertices_[1], vertices_[2]);
    const std::array<uint32_t, 2> edges[3] = {{0, 1}, {1, 2}, {2, 0}};
    bool inside[3];
    for (int k = 0; k < 3; ++k) {
      auto [face, projection_inside] = PolytopeFace::new_face(vertices_, edges[k]);
      faces_.push_back(face);
      inside[k] = projection_inside;
    }
    for (uint32_t k = 0; k < 3; ++k) {
      if (!inside[k]) continue;
      const float dist = faces_[k].normal.dot(vertices_[faces_[k].ends[0]].point);
      if (dist < -gjk::EPS_TOL) return std::nullopt;
      queue_.push({k, -dist});
    }
  }

  // No start face has the origin's projection: nothing to expand from.
  if (queue_.empty()) return std::nullopt;

  uint32_t best = queue_.peek()->face;
  float max_dist = MAXF;
  uint32_t expansions = 0;

  while (auto entry = queue_.pop()) {
    // A copy: the face list grows below.
    const PolytopeFace face = faces_[entry->face];
    if (face.deleted) continue;

    const MinkowskiPoint s =
        MinkowskiPoint::new_point(g1.local_support_point(face.normal), gjk::support_point_at(g2, pos12, -face.normal));
    const uint32_t sid = static_cast<uint32_t>(vertices_.size());
    vertices_.push_back(s);

    const float candidate = s.point.dot(face.normal);
    if (candidate < max_dist) {
      max_dist = candidate;
      best = entry->face;
    }
    if (entry->key + max_dist < GAP) return result_of_face(faces_[best], vertices_);

    const float curr = -entry->key;
    const std::pair<PolytopeFace, bool> split[2] = {PolytopeFace::new_face(vertices_, {face.ends[0], sid}),
                                                    PolytopeFace::new_face(vertices_, {sid, face.ends[1]})};
    for (const auto& [new_face, projection_inside] : split) {
      const uint32_t index = static_cast<uint32_t>(faces_.size());
      if (projection_inside) {
        const float dist = new_face.normal.dot(new_face.origin_projection);
        // Nearer than the face just expanded: nothing can beat it.
        if (curr > dist) return result_of_face(new_face, vertices_);
        if (!new_face.deleted) {
          if (dist < -gjk::EPS_TOL) return std::nullopt;
          queue_.push({index, -dist});
        }
      }
      faces_.push_back(new_face);
    }

    if (expansions == MAX_EXPANSIONS) return std::nullopt;
    ++expansions;
  }

  return result_of_face(faces_[best], vertices_);
}

}  // namespace quillet2d
