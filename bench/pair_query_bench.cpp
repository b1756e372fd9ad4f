// Distance and linear shape cast through the dispatcher, per pair kind: the closed forms (balls,
// segments, cuboids, half-spaces), GJK for the other support maps, the composite walk of a
// polyline and the cell walk of a height field.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace {

using namespace quillet2d;

// One pair to query. The pointers are to the base Shape, so the dispatcher gets no concrete types
// from the caller and has to pick the algorithm itself.
struct PairCase {
  std::shared_ptr<const Shape> shape1;
  std::shared_ptr<const Shape> shape2;
};

// Six corners 0.6 from the origin, one every 60 degrees (1.0471976 is pi / 3), counter-clockwise:
// i = 0 gives (0.6, 0), i = 1 about (0.3, 0.52).
std::shared_ptr<const Shape> hexagon() {
  std::vector<Point2> points;
  for (int i = 0; i < 6; ++i) {
    const Rotation r = Rotation::from_angle(static_cast<float>(i) * 1.0471976f);
    points.push_back(r * Point2{0.6f, 0.0f});
  }
  return std::make_shared<ConvexPolygon>(*ConvexPolygon::from_convex_polyline(points));
}

// A wave of 65 samples, 0.2 * sin(0.3 * i), which makes 64 cells over a width of 20.
std::shared_ptr<const Shape> terrain() {
  std::vector<float> heights;
  for (int i = 0; i < 65; ++i) heights.push_back(0.2f * Rotation::from_angle(0.3f * static_cast<float>(i)).im);
  return std::make_shared<HeightField>(HeightField::new_heightfield(heights, {20.0f, 1.0f}).value());
}

// The same wave as terrain(), but as an explicit polyline, so the two composite shapes have
// matching relief.
std::shared_ptr<const Shape> platform() {
  std::vector<Point2> vertices;
  for (int i = 0; i < 65; ++i) {
    // 64 steps of 0.3125 span 20, so x runs from -10 to 10.
    const float x = -10.0f + 0.3125f * static_cast<float>(i);
    vertices.push_back({x, 0.2f * Rotation::from_angle(0.3f * static_cast<float>(i)).im});
  }
  return std::make_shared<Polyline>(Polyline::new_polyline(std::move(vertices)).value());
}

// The index is the benchmark argument and also selects the label in kNames, so a new pair needs
// its case, its name at the same position and a wider DenseRange below.
PairCase make_case(int kind) {
  switch (kind) {
    case 0: return {std::make_shared<Ball>(0.5f), std::make_shared<Ball>(0.3f)};
    case 1:
      return {std::make_shared<Cuboid>(Cuboid::new_cuboid({0.5f, 0.4f}).value()),
              std::make_shared<Cuboid>(Cuboid::new_cuboid({0.3f, 0.6f}).value())};
    case 2: return {std::make_shared<Capsule>(Point2{-0.5f, 0.0f}, Point2{0.5f, 0.0f}, 0.2f),
                    std::make_shared<Capsule>(Point2{0.0f, -0.4f}, Point2{0.0f, 0.4f}, 0.1f)};
    case 3: return {std::make_shared<Segment>(Point2{-0.5f, 0.0f}, Point2{0.5f, 0.1f}),
                    std::make_shared<Segment>(Point2{0.0f, -0.4f}, Point2{0.1f, 0.4f})};
    case 4: return {std::make_shared<Triangle>(Point2{-0.5f, -0.3f}, Point2{0.5f, -0.3f}, Point2{0.0f, 0.5f}),
                    std::make_shared<Cuboid>(Cuboid::new_cuboid({0.3f, 0.3f}).value())};
    case 5: return {hexagon(), hexagon()};
    case 6: return {hexagon(), std::make_shared<Ball>(0.3f)};
    case 7: return {std::make_shared<HalfSpace>(Vector2{0.0f, 1.0f}), hexagon()};
    case 8: return {platform(), hexagon()};
    // Index 9 lands here, and so would any other unlisted index, for which kNames has no entry.
    default: return {terrain(), std::make_shared<Ball>(0.3f)};
  }
}

const char* const kNames[] = {"ball_ball",        "cuboid_cuboid", "capsule_capsule", "segment_segment",
                              "triangle_cuboid",  "polygon_polygon", "polygon_ball", "halfspace_polygon",
                              "polyline_polygon", "heightfield_ball"};

// Shape 2 a little above shape 1, turned, falling and drifting sideways.
const Isometry kPose{Rotation::from_angle(0.4f), {0.3f, 2.0f}};
// For the two balls (radii 0.5 and 0.3) the centres come within 0.8 of each other at a time of
// about 1.2.
const Vector2 kVelocity{-0.2f, -1.0f};

// Shapes and dispatcher are built before the loop, so the timing covers just the query.
void BM_Distance(benchmark::State& state) {
  const PairCase c = make_case(static_cast<int>(state.range(0)));
  const DefaultQueryDispatcher dispatcher;
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    auto d = dispatcher.distance(kPose, *c.shape1, *c.shape2);
    benchmark::DoNotOptimize(d);
  }
}

void BM_ShapeCast(benchmark::State& state) {
  const PairCase c = make_case(static_cast<int>(state.range(0)));
  const DefaultQueryDispatcher dispatcher;
  state.SetLabel(kNames[state.range(0)]);
  ShapeCastOptions options;
  // Shape 2 may travel 10 units down in this time, far more than the 2 units it starts above shape
  // 1, so the limit does not cut off the approach.
  options.max_time_of_impact = 10.0f;
  for (auto _ : state) {
    auto hit = dispatcher.cast_shapes(kPose, kVelocity, *c.shape1, *c.shape2, options);
    benchmark::DoNotOptimize(hit);
  }
}

}  // namespace

// The height field has no distance row; its distance answers Unsupported at once.
BENCHMARK(BM_Distance)->DenseRange(0, 8);
// Includes index 9, the height field against a ball.
BENCHMARK(BM_ShapeCast)->DenseRange(0, 9);
