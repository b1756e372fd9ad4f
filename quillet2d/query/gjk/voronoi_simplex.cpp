// The GJK simplex: pushes with duplicate rejection, reduction to the origin's feature, witness points.
#include "quillet2d/query/gjk/voronoi_simplex.hpp"

#include "platform/fatal.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

// Live vertices sit in the lowest slots up to dim_, so a vertex that a reduction drops stays in
// the array behind them. push_vertex first copies the weights and dimension and sets an identity
// order, then adds the point; reduce_to_origin_feature swaps the surviving vertices forward and
// sets their weights. witness_points blends the supports of either state, using saved_order_ to
// find where the earlier vertices went, which works until the next push replaces the saved state.
void VoronoiSimplex::reset(const MinkowskiPoint& point) {
  saved_dim_ = 0;
  dim_ = 0;
  vertices_[0] = point;
}

bool VoronoiSimplex::push_vertex(const MinkowskiPoint& point) {
  // Saved before the duplicate test, so a rejected push replaces the saved state too.
  saved_order_ = {0, 1, 2};
  saved_dim_ = dim_;
  saved_weights_ = weights_;

  // dim + 1 wraps to 0 for an empty simplex.
  const uint32_t count = dim_ + 1u;
  if (count > 2u) platform::fatal("internal error: push onto a full simplex");
  for (uint32_t i = 0; i < count; ++i) {
    if ((vertices_[i].point - point.point).norm_squared() < gjk::EPS_TOL) return false;
  }
  dim_ = count;
  vertices_[dim_] = point;
  return true;
}

const MinkowskiPoint& VoronoiSimplex::vertex(uint32_t i) const {
  // An empty simplex needs its own test, because no index is greater than NO_INDEX.
  if (dim_ == NO_INDEX || i > dim_) platform::fatal("Index out of bounds.");
  return vertices_[i];
}

// saved_order_ tells where an old vertex now lies: after a swap of 0 and 2 it is {2, 1, 0}, so old
// vertex 0 is read from slot 2. This holds for one swap after a push, the most a single reduction
// makes.
void VoronoiSimplex::swap_vertices(uint32_t i, uint32_t j) {
  std::swap(vertices_[i], vertices_[j]);
  std::swap(saved_order_[i], saved_order_[j]);
}

Point2 VoronoiSimplex::reduce_to_origin_feature() {
  const Point2 origin = Point2::zeros();
  switch (dim_) {
    case 0:
      weights_[0] = 1.0f;
      return vertices_[0].point;
    case 1: {
      const auto [proj, location] = segment_closest_point_and_location(vertices_[0].point, vertices_[1].point, origin);
      if (location.kind == SegmentLocation::Kind::OnEdge) {
        weights_ = {location.w[0], location.w[1]};
      } else if (location.end_index == 0) {
        weights_[0] = 1.0f;
        dim_ = 0;
      } else if (location.end_index == 1) {
        swap_vertices(0, 1);
        weights_[0] = 1.0f;
        dim_ = 0;
      } else {
        platform::fatal("internal error: segment projection on no end");
      }
      return proj;
    }
    case 2: {
      auto [proj, location] = Triangle(vertices_[0].point, vertices_[1].point, vertices_[2].point)
                                  .project_local_point_and_get_location(origin, true);
      switch (location.kind) {
        case TriangleLocation::Kind::OnVertex:
          if (location.index != 0) swap_vertices(0, location.index);
          weights_[0] = 1.0f;
          dim_ = 0;
          break;
        case TriangleLocation::Kind::OnEdge:
          if (location.index == 0) {
            weights_ = location.weights;
          } else if (location.index == 1) {
            // Keep (c, b): c moves to the front.
            swap_vertices(0, 2);
            // The edge weights come as (b, c) while the slots now hold (c, b), so 0.25 and 0.75
            // are stored as 0.75 and 0.25.
            weights_ = {location.weights[1], location.weights[0]};
          } else {
            // Keep (a, c).
            swap_vertices(1, 2);
            weights_ = location.weights;
          }
          dim_ = 1;
          break;
        // weights_ keeps its older values here, and witness_points stops on the current state
        // while it is a triangle.
        case TriangleLocation::Kind::OnSolid:
          break;
        default:
          platform::fatal("internal error: a planar triangle projection landed on a face");
      }
      return proj.point;
    }
    default:
      platform::fatal("internal error: simplex of unexpected dimension");
  }
}

std::pair<Point2, Point2> VoronoiSimplex::witness_points(bool saved) const {
  Point2 p1 = Point2::zeros();
  Point2 p2 = Point2::zeros();
  const uint32_t last = saved ? saved_dim_ : dim_;
  if (last == NO_INDEX) return {p1, p2};
  // Two weights: only a point or a segment has witness points.
  if (last > 1) platform::fatal("internal error: witness points of a triangle simplex");
  for (uint32_t i = 0; i <= last; ++i) {
    const MinkowskiPoint& v = saved ? vertices_[saved_order_[i]] : vertices_[i];
    const float w = saved ? saved_weights_[i] : weights_[i];
    p1 += v.support1 * w;
    p2 += v.support2 * w;
  }
  return {p1, p2};
}

// Only the difference moves, so point no longer equals support1 - support2 afterwards. For an
// empty simplex count wraps to 0 and nothing moves.
void VoronoiSimplex::translate_points(Vector2 shift) {
  const uint32_t count = dim_ + 1u;
  for (uint32_t i = 0; i < count && i < 3; ++i) vertices_[i].point += shift;
}

}  // namespace quillet2d
