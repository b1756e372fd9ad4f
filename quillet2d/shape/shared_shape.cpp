// Constructors of the shared shapes the game builds directly.
#include "quillet2d/shape/shared_shape.hpp"

#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"

namespace quillet2d {

SharedShape SharedShape::ball(float radius) { return SharedShape(std::make_shared<const Ball>(radius)); }

SharedShape SharedShape::cuboid(float half_width, float half_height) {
  return SharedShape(std::make_shared<const Cuboid>(Vector2{half_width, half_height}));
}

}  // namespace quillet2d
