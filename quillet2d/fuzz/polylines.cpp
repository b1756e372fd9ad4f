// Fuzz target for polylines: vertex lists (with repeated vertices) and index pairs from
// fuzzer-given floats and bytes through the checking constructor (a refusal must say why), then
// every ray and point query of the polyline and every pair query, shape cast and manifold update
// against another polyline, a rocket-like hull, a ball, a box, a half-space or a height field under
// fuzzer-given poses. Nothing may stop the program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quillet2d/fuzz/fuzz_geometry.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/polyline.hpp"

namespace {

using namespace quillet2d;
using fuzz::check;

std::optional<Polyline> make_polyline(fuzz::Input& in) {
  std::vector<Point2> vertices;
  const std::size_t count = in.byte() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    // Now and then the previous vertex again: a segment of no length.
    if (!vertices.empty() && in.byte() % 4 == 0) {
      vertices.push_back(vertices.back());
    } else {
      vertices.push_back(in.point());
    }
  }
  std::optional<std::vector<Polyline::IndexPair>> indices;
  if (in.flag()) {
    indices.emplace(in.byte() % 12);
    for (auto& pair : *indices) pair = {in.byte() % 13u, in.byte() % 13u};
  }
  BuildResult<Polyline> built = Polyline::new_polyline(std::move(vertices), std::move(indices));
  if (!built) {
    check(!built.error().empty());
    return std::nullopt;
  }
  return std::move(built).value();
}

std::unique_ptr<Shape> make_partner(fuzz::Input& in) {
  switch (in.byte() % 6) {
    case 4:
      return std::make_unique<HalfSpace>(Vector2{0.6f, 0.8f});
    case 5:
      return std::make_unique<HeightField>(
          HeightField::new_heightfield({0.0f, 0.5f, -0.25f, 0.0f}, {4.0f, 1.0f}, std::vector{true, false, true})
              .value());
    case 0:
      if (auto line = make_polyline(in)) return std::make_unique<Polyline>(std::move(*line));
      return nullptr;
    case 1: {
      const std::vector<Point2> hull{{-0.3f, -0.4f}, {0.3f, -0.4f}, {0.35f, 0.1f}, {0.0f, 0.55f}, {-0.35f, 0.1f}};
      return std::make_unique<ConvexPolygon>(*ConvexPolygon::from_convex_polyline(hull));
    }
    case 2:
      return std::make_unique<Ball>(0.13f);
    default:
      return std::make_unique<Cuboid>(Cuboid::new_cuboid({1.5f, 0.25f}).value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::optional<Polyline> line = make_polyline(in);
  if (!line) return 0;
  fuzz::query_shape(*line, in, true);
  const std::unique_ptr<Shape> partner = make_partner(in);
  if (!partner) return 0;
  const Shape& composite = *line;
  if (in.flag()) {
    fuzz::query_pair(composite, *partner, in);
  } else {
    fuzz::query_pair(*partner, composite, in);
  }
  return 0;
}
