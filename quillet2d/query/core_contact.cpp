// The two cases of an exact core contact: overlapping cores by the least overlap over edge normals,
// apart cores by the nearest vertex-edge pair.
#include "quillet2d/query/core_contact.hpp"

#include <cmath>
#include <optional>

#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

namespace {

std::vector<Point2> box_corners(Vector2 h) { return {{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}}; }

// Each edge of a core once (a segment has one).
template <typename F>
void for_each_edge(const std::vector<Point2>& c, F&& f) {
  if (c.size() == 2) {
    f(c[0], c[1]);
    return;
  }
  if (c.size() < 3) return;
  for (std::size_t i = 0; i < c.size(); ++i) f(c[i], c[(i + 1) % c.size()]);
}

}  // namespace

std::vector<Point2> core_corners(const Shape& shape, float* radius) {
  *radius = 0.0f;
  if (const Capsule* capsule = shape.as_capsule()) {
    *radius = capsule->radius();
    return {capsule->segment().a(), capsule->segment().b()};
  }
  if (const Segment* segment = shape.as_segment()) return {segment->a(), segment->b()};
  if (const Triangle* triangle = shape.as_triangle()) return {triangle->a(), triangle->b(), triangle->c()};
  if (const Cuboid* cuboid = shape.as_cuboid()) return box_corners(cuboid->half_extents());
  if (const auto* polygon = dynamic_cast<const ConvexPolygon*>(&shape)) return polygon->points();
  return {};
}

std::vector<Point2> core_corners(const PolygonalFeatureMap& map) {
  if (const auto* segment = dynamic_cast<const Segment*>(&map)) return {segment->a(), segment->b()};
  if (const auto* triangle = dynamic_cast<const Triangle*>(&map)) return {triangle->a(), triangle->b(), triangle->c()};
  if (const auto* cuboid = dynamic_cast<const Cuboid*>(&map)) return box_corners(cuboid->half_extents());
  if (const auto* polygon = dynamic_cast<const ConvexPolygon*>(&map)) return polygon->points();
  return {};
}

CoreContact core_contact(const std::vector<Point2>& core1, const std::vector<Point2>& core2) {
  // Least overlap over the edge normals of both cores, either way round. The contact lies on the
  // deepest vertex of the core that does not own the axis: an edge's own vertices are all equally
  // deep along its normal, so taking one of them would put the point anywhere along that edge.
  float depth = MAXF;
  Vector2 axis{1.0f, 0.0f};
  Point2 deepest1 = core1[0];
  Point2 deepest2 = core2[0];
  bool axis_of_core2 = false;
  const auto try_axes = [&](Point2 a, Point2 b, bool of_core2) {
    const MaybeUnit e = try_normalize(b - a);
    if (!e.ok) return;
    for (const float sign : {1.0f, -1.0f}) {
      const Vector2 n = Vector2{e.dir.y, -e.dir.x} * sign;
      float hi1 = -MAXF;
      Point2 high1 = core1[0];
      for (const Point2& p : core1) {
        if (n.dot(p) > hi1) {
          hi1 = n.dot(p);
          high1 = p;
        }
      }
      float lo2 = MAXF;
      Point2 low2 = core2[0];
      for (const Point2& p : core2) {
        if (n.dot(p) < lo2) {
          lo2 = n.dot(p);
          low2 = p;
        }
      }
      if (hi1 - lo2 < depth) {
        depth = hi1 - lo2;
        axis = n;
        deepest1 = high1;
        deepest2 = low2;
        axis_of_core2 = of_core2;
      }
    }
  };
  for_each_edge(core1, [&](Point2 a, Point2 b) { try_axes(a, b, false); });
  for_each_edge(core2, [&](Point2 a, Point2 b) { try_axes(a, b, true); });
  if (depth > 0.0f && depth < MAXF) {
    if (axis_of_core2) return {deepest1, deepest1 - axis * depth, axis, -depth};
    return {deepest2 + axis * depth, deepest2, axis, -depth};
  }

  // Apart or touching: the nearest vertex-edge pair, either way round (a point core is its own pair).
  // A vertex nearest to an edge's inside is as far as it lies along the edge's normal, and that normal
  // is the direction: the difference of the two points would turn rounding noise into a direction
  // when they (nearly) touch. Only a vertex nearest to a vertex takes the difference.
  const float first_gap = (core2[0] - core1[0]).norm();
  CoreContact best{core1[0], core2[0], first_gap > 0.0f ? (core2[0] - core1[0]) / first_gap : axis, first_gap};
  const auto nearest = [&](const std::vector<Point2>& from, const std::vector<Point2>& onto, bool from_first) {
    for_each_edge(onto, [&](Point2 a, Point2 b) {
      const Segment edge(a, b);
      const std::optional<Vector2> edge_normal = edge.unit_normal();
      for (const Point2& p : from) {
        const auto [proj, location] = edge.project_local_point_and_get_location(p);
        const Point2 q = proj.point;
        // From core 1 toward core 2.
        const Vector2 gap = from_first ? q - p : p - q;
        float d = gap.norm();
        Vector2 n = d > 0.0f ? gap / d : axis;
        if (location.kind == SegmentLocation::Kind::OnEdge && edge_normal) {
          const float along = edge_normal->dot(gap);
          n = along > 0.0f || (along == 0.0f && edge_normal->dot(axis) >= 0.0f) ? *edge_normal : -*edge_normal;
          d = std::fabs(along);
        }
        if (d < best.dist) best = {from_first ? p : q, from_first ? q : p, n, d};
      }
    });
  };
  nearest(core1, core2, true);
  nearest(core2, core1, false);
  return best;
}

}  // namespace quillet2d
