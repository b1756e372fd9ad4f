// Constructors of the shared shapes the game builds directly.
#include "quillet2d/shape/shared_shape.hpp"

#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"

namespace quillet2d {

BuildResult<SharedShape> SharedShape::ball(float radius) {
  if (!(radius > 0.0f && radius <= MAX_COORDINATE)) {
    return BuildResult<SharedShape>::refused("A ball radius must be a finite number above 0 and at most 2^60; " +
                                             number_text(radius) + " was given.");
  }
  return BuildResult<SharedShape>::ok(SharedShape(std::make_shared<const Ball>(radius)));
}

BuildResult<SharedShape> SharedShape::cuboid(float half_width, float half_height) {
  for (const auto& [name, v] : {std::pair{"width", half_width}, std::pair{"height", half_height}}) {
    if (!(v >= 0.0f && v <= MAX_COORDINATE)) {
      return BuildResult<SharedShape>::refused(std::string("A cuboid half ") + name +
                                               " must be a finite number from 0 to 2^60; " + number_text(v) +
                                               " was given.");
    }
  }
  return BuildResult<SharedShape>::ok(SharedShape(std::make_shared<const Cuboid>(Vector2{half_width, half_height})));
}

}  // namespace quillet2d
