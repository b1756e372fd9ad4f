// Fuzz target for the plain shapes: segments, capsules, triangles, convex polygons, half-spaces,
// height fields and triangle meshes built from fuzzer-given floats through their checking
// constructors (a refusal must say why, and a refused size must be one that describes no shape),
// balls and cuboids through theirs, then every ray and point query of each and every pair query,
// shape cast and manifold update of the two under fuzzer-given poses and motions. Nothing may stop
// the program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillet2d/fuzz/fuzz_geometry.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shared_shape.hpp"
#include "quillet2d/shape/triangle.hpp"
#include "quillet2d/shape/trimesh.hpp"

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
  switch (in.byte() % 9) {
    case 6:
      return {accept(HalfSpace::new_halfspace(in.point())), true};
    case 7: {
      std::vector<float> heights(in.byte() % 6);
      for (float& h : heights) h = in.value();
      std::optional<std::vector<bool>> status;
      if (in.flag() && !heights.empty()) {
        status.emplace(heights.size() - 1);
        for (std::size_t i = 0; i < status->size(); ++i) (*status)[i] = in.flag();
      }
      auto built = HeightField::new_heightfield(std::move(heights), in.point(), std::move(status));
      // With every segment removed there is nothing to project on: the projection is NaN.
      bool present = false;
      if (built) {
        for (uint32_t i = 0; i < built->num_cells(); ++i) present = present || !built->is_segment_removed(i);
      }
      return {accept(std::move(built)), present};
    }
    case 8: {
      std::vector<Point2> vertices(in.byte() % 6);
      for (Point2& v : vertices) v = in.point();
      std::vector<TriMesh::Face> faces(in.byte() % 4);
      for (auto& f : faces) f = {in.byte() % 7u, in.byte() % 7u, in.byte() % 7u};
      return {accept(TriMesh::new_trimesh(std::move(vertices), std::move(faces))), true};
    }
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
