// Line-against-box and segment-against-segment clipping.
#include "quillet2d/query/clip.hpp"

namespace quillet2d {

namespace {

// Entry normal: outward normal of the entry face. Exit normal: inward normal of the exit face.
// A corner crossing (or an end that crosses no face) gets the reversed line direction.
Vector2 clip_normal(int32_t side, bool cornered, bool is_entry, Vector2 dir) {
  if (cornered) return -dir / dir.norm();
  if (side == 0) return Vector2::zeros();
  const int axis = (side > 0 ? side : -side) - 1;
  // Entry through a mins face (+k) faces -axis; the exit through a mins face faces +axis.
  const float sign = (side > 0) == is_entry ? -1.0f : 1.0f;
  Vector2 n = Vector2::zeros();
  n[axis] = sign;
  return n;
}

}  // namespace

std::optional<AabbLineClip> clip_aabb_line(const Aabb& aabb, Point2 origin, Vector2 dir) {
  float tmin = -MAXF;
  float tmax = MAXF;
  int32_t side_min = 0;
  int32_t side_max = 0;
  bool min_cornered = false;
  bool max_cornered = false;

  // Axis x then y. A side +k names the mins face of axis k - 1, -k its maxs face.
  for (int axis = 0; axis < 2; ++axis) {
    const int32_t k = axis + 1;
    if (dir[axis] != 0.0f) {
      const float denom = 1.0f / dir[axis];
      const float a = (aabb.mins[axis] - origin[axis]) * denom;
      const float b = (aabb.maxs[axis] - origin[axis]) * denom;
      float entry = a;
      float exit = b;
      int32_t entry_side = k;
      int32_t exit_side = -k;
      if (a > b) {
        entry = b;
        exit = a;
        entry_side = -k;
        exit_side = k;
      }
      if (entry > tmin) {
        tmin = entry;
        side_min = entry_side;
        min_cornered = false;
      } else if (entry == tmin) {
        min_cornered = true;
      }
      if (exit < tmax) {
        tmax = exit;
        side_max = exit_side;
        max_cornered = false;
      } else if (exit == tmax) {
        max_cornered = true;
      }
      // A negative exit means the box lies behind the origin.
      if (tmax < 0.0f || tmin > tmax) return std::nullopt;
    } else if (origin[axis] < aabb.mins[axis] || origin[axis] > aabb.maxs[axis]) {
      return std::nullopt;
    }
  }

  return AabbLineClip{
      {tmin, clip_normal(side_min, min_cornered, true, dir), side_min},
      {tmax, clip_normal(side_max, max_cornered, false, dir), side_max},
  };
}

namespace {

// Coordinate along the tangent (-n.y, n.x).
float tangent_coord(Vector2 n, Point2 p) { return n.x * p.y - n.y * p.x; }

// Per coordinate (q - p) * t + p.
Point2 interpolate(Point2 p, Point2 q, float t) { return {(q.x - p.x) * t + p.x, (q.y - p.y) * t + p.y}; }

struct OrderedSegment {
  float min;
  float max;
  uint32_t first_feature;   // feature index of segment.first after ordering
  uint32_t second_feature;  // feature index of segment.second after ordering
};

OrderedSegment order_along_tangent(SegmentPoints& segment, Vector2 n) {
  const float ta = tangent_coord(n, segment.first);
  const float tb = tangent_coord(n, segment.second);
  if (ta > tb) {
    std::swap(segment.first, segment.second);
    return {tb, ta, 2, 0};
  }
  return {ta, tb, 0, 2};
}

float reciprocal_or_zero(float len) { return len == 0.0f ? 0.0f : 1.0f / len; }

}  // namespace

std::optional<SegmentClip> clip_segments(SegmentPoints& segment1, SegmentPoints& segment2, Vector2 normal) {
  const OrderedSegment o1 = order_along_tangent(segment1, normal);
  const OrderedSegment o2 = order_along_tangent(segment2, normal);
  if (o1.min > o2.max || o2.min > o1.max) return std::nullopt;

  const Point2 p1 = segment1.first;
  const Point2 q1 = segment1.second;
  const Point2 p2 = segment2.first;
  const Point2 q2 = segment2.second;
  const float r1 = reciprocal_or_zero(o1.max - o1.min);
  const float r2 = reciprocal_or_zero(o2.max - o2.min);

  SegmentClip clip;
  if (o2.min > o1.min) {
    clip.start = {interpolate(p1, q1, (o2.min - o1.min) * r1), p2, 1, o2.first_feature};
  } else {
    // Ties cut segment 2, so its start is reported as a clipped point even when it is p2 itself.
    clip.start = {p1, interpolate(p2, q2, (o1.min - o2.min) * r2), o1.first_feature, 1};
  }
  if (o1.max > o2.max) {
    clip.end = {interpolate(p1, q1, (o2.max - o1.min) * r1), q2, 1, o2.second_feature};
  } else {
    clip.end = {q1, interpolate(p2, q2, (o1.max - o2.min) * r2), o1.second_feature, 1};
  }
  return clip;
}

}  // namespace quillet2d
