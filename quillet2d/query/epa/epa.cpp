// Expanding polytope in 2D: start faces from GJK's simplex, then split the nearest face at the support
// point along its normal until the support gains nothing.
#include "quillet2d/query/epa/epa.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "quillet2d/query/gjk/constant_origin.hpp"
#include "quillet2d/query/gjk/gjk.hpp"

namespace quillet2d {

namespace {

// Convergence gap of the expansion, and the stop of the single-vertex normal search.
constexpr float GAP = 1.1920929e-5f;
// A support point this close (squared) to the contact point ends the single-vertex normal search.
constexpr float SEARCH_STOP_SQ = 1.4210855e-10f;
constexpr int SEARCH_STEPS = 100;
constexpr uint32_t MAX_EXPANSIONS = 10000;

struct EdgeNormal {
  Vector2 normal;
  bool deleted;
};

EdgeNormal edge_normal(Vector2 e) {
  const float sq = e.norm_squared();
  if (sq <= EPS_SQ_LENGTH) return {Vector2::zeros(), true};
  return {Vector2(e.y, -e.x) / std::sqrt(sq), false};
}

EpaResult result_of(const PolytopeFace& face, std::span<const MinkowskiPoint> vertices) {
  auto [p1, p2] = face.closest_points(vertices);
  return {p1, p2, face.normal};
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
  return {from.support1 * end_weights[0] + to.support1 * end_weights[1],
          from.support2 * end_weights[0] + to.support2 * end_weights[1]};
}

void EPA::reset() {
  vertices_.clear();
  faces_.clear();
  queue_.clear();
}

std::optional<EpaResult> EPA::closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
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
      Vector2 d = g2.support_point(pos12, -n) - p2;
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
        MinkowskiPoint::new_point(g1.local_support_point(face.normal), g2.support_point(pos12, -face.normal));
    const uint32_t sid = static_cast<uint32_t>(vertices_.size());
    vertices_.push_back(s);

    const float candidate = s.point.dot(face.normal);
    if (candidate < max_dist) {
      max_dist = candidate;
      best = entry->face;
    }
    if (entry->key + max_dist < GAP) return result_of(faces_[best], vertices_);

    const float curr = -entry->key;
    const std::pair<PolytopeFace, bool> split[2] = {PolytopeFace::new_face(vertices_, {face.ends[0], sid}),
                                                    PolytopeFace::new_face(vertices_, {sid, face.ends[1]})};
    for (const auto& [new_face, projection_inside] : split) {
      const uint32_t index = static_cast<uint32_t>(faces_.size());
      if (projection_inside) {
        const float dist = new_face.normal.dot(new_face.origin_projection);
        // Nearer than the face just expanded: nothing can beat it.
        if (curr > dist) return result_of(new_face, vertices_);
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

  return result_of(faces_[best], vertices_);
}

std::optional<Point2> EPA::project_origin(const Isometry& pose, const SupportMap& shape,
                                          const VoronoiSimplex& simplex) {
  const ConstantOrigin point;
  if (auto found = closest_points(pose.inverse(), shape, point, simplex)) return found->point1;
  return std::nullopt;
}

}  // namespace quillet2d
