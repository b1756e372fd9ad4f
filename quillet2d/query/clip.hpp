// Clipping routines: a line against a box (the cuboid's ray hits) and two segments against each
// other across a normal (the core of edge-against-edge contacts).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/math.hpp"

namespace quillet2d {

// One end of a line clipped by a box.
// side: +k is the mins face of axis k - 1 (1 = x, 2 = y), -k the maxs face, 0 no face (the line never
// crosses a face of that end). The entry normal is the entry face's outward normal, the exit normal the
// exit face's inward normal; when the line passes exactly through a corner the normal is -dir / |dir|.
struct LineClipEnd {
  float param = 0.0f;
  Vector2 normal;
  int32_t side = 0;
  constexpr bool operator==(const LineClipEnd&) const = default;
};

struct AabbLineClip {
  LineClipEnd entry;
  LineClipEnd exit;
};

// None when the line misses the box or the box lies entirely behind the origin.
std::optional<AabbLineClip> clip_aabb_line(const Aabb& aabb, Point2 origin, Vector2 dir);

// A segment given by its two ends.
using SegmentPoints = std::pair<Point2, Point2>;

// One end of the overlap of two clipped segments. A feature index is 0 for the segment's first end as
// the caller passed it, 2 for its second end, 1 for a point produced by clipping (the edge itself).
struct ClippedPoints {
  Point2 point1;  // on segment 1
  Point2 point2;  // on segment 2
  uint32_t feature1 = 0;
  uint32_t feature2 = 0;
  constexpr bool operator==(const ClippedPoints&) const = default;
};

struct SegmentClip {
  ClippedPoints start;
  ClippedPoints end;
};

// Clips the two segments to the common part of their extents along the tangent of `normal`
// (the direction (-normal.y, normal.x)). Each segment is reordered in place so that its ends go
// along that tangent. None when the extents do not overlap; extents that only touch are clipped.
std::optional<SegmentClip> clip_segments(SegmentPoints& segment1, SegmentPoints& segment2, Vector2 normal);

}  // namespace quillet2d
