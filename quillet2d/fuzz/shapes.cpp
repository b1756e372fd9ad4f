// Fuzz target for the convex shapes: segments, capsules, triangles, convex polygons, balls and cuboids
// built from fuzzer-given floats through their checking constructors (a refusal must say why, and a
// refused size must be one that describes no shape), then every ray and point query of each and every
// pair query and manifold update of the two under fuzzer-given poses. Nothing may stop the program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillet2d/fuzz/fuzz_geometry.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shared_shape.hpp"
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

std::unique_ptr<Shape> accept_shared(BuildResult<SharedShape> built, bool sound) {
  // Refused exactly when the numbers describe no shape.
  check(built.has_value() == sound);
  if (!built) {
    check(!built.error().empty());
    return nullptr;
  }
  return built->shape().clone_shape();
}

bool sound_length(float v, bool zero_allowed) { return (zero_allowed ? v >= 0.0f : v > 0.0f) && v <= MAX_COORDINATE; }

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
    // Balls and cuboids only have to answer: a ball's projection of its exact centre is documented
    // as non-finite, and the cuboid's two ray forms part ways on grazing rays.
    case 4: {
      const float r = in.value();
      return {accept_shared(SharedShape::ball(r), sound_length(r, false)), false};
    }
    default: {
      const float hx = in.value();
      const float hy = in.value();
      return {accept_shared(SharedShape::cuboid(hx, hy), sound_length(hx, true) && sound_length(hy, true)), false};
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
