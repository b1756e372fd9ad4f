// Fuzz target for the convex shapes: segments, capsules, triangles and convex polygons built from
// fuzzer-given floats through their checking constructors (a refusal must say why), balls and
// cuboids beside them, then every ray and point query of each and every pair query and manifold
// update of the two under fuzzer-given poses. Nothing may stop the program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillet2d/fuzz/fuzz_geometry.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace {

using namespace quillet2d;
using fuzz::check;

template <typename T>
std::unique_ptr<Shape> accept(BuildResult<T> built) {
  if (!built) {
    check(!built.error().empty());
    return nullptr;
  }
  return std::make_unique<T>(std::move(built).value());
}

// Balls and cuboids keep whatever numbers they are given; only sound ones are built here.
float sound_length(fuzz::Input& in) {
  const float v = in.value();
  return v >= 0.0f && v <= MAX_COORDINATE ? v : 0.5f;
}

// The shape and whether it came through a checking constructor.
std::pair<std::unique_ptr<Shape>, bool> make_shape(fuzz::Input& in) {
  switch (in.byte() % 6) {
    case 0: {
      const Point2 a = in.point();
      return {accept(Segment::new_segment(a, in.point())), true};
    }
    case 1: {
      const Point2 a = in.point();
      const Point2 b = in.point();
      return {accept(Capsule::new_capsule(a, b, in.value())), true};
    }
    case 2: {
      const Point2 a = in.point();
      const Point2 b = in.point();
      return {accept(Triangle::new_triangle(a, b, in.point())), true};
    }
    case 3: {
      std::vector<Point2> points(in.byte() % 8);
      for (Point2& p : points) p = in.point();
      return {accept(ConvexPolygon::try_from_convex_polyline(std::move(points))), true};
    }
    case 4:
      return {std::make_unique<Ball>(sound_length(in)), false};
    default: {
      const float hx = sound_length(in);
      return {std::make_unique<Cuboid>(Vector2{hx, sound_length(in)}), false};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  auto [shape1, checked1] = make_shape(in);
  auto [shape2, checked2] = make_shape(in);
  if (shape1) fuzz::query_shape(*shape1, in, checked1);
  if (shape2) fuzz::query_shape(*shape2, in, checked2);
  if (shape1 && shape2) fuzz::query_pair(*shape1, *shape2, in);
  return 0;
}
