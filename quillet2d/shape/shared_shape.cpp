// Constructors of the shared shapes the game builds directly.
#include "quillet2d/shape/shared_shape.hpp"

#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"

namespace quillet2d {

// Validates dimensions before allocating the shared shape. The ball's range is tested here, while
// the cuboid's is left to Cuboid::new_cuboid, whose error text is passed on.
BuildResult<SharedShape> SharedShape::ball(float radius) {
  // The range test is negated as a whole so that a NaN radius, which fails both comparisons, is
  // refused too.
  if (!(radius > 0.0f && radius <= MAX_COORDINATE)) {
    return BuildResult<SharedShape>::refused("A ball radius must be a finite number above 0 and at most 2^60; " +
                                             number_text(radius) + " was given.");
  }
  return BuildResult<SharedShape>::ok(SharedShape(std::make_shared<const Ball>(radius)));
}

BuildResult<SharedShape> SharedShape::cuboid(float half_width, float half_height) {
  BuildResult<Cuboid> box = Cuboid::new_cuboid({half_width, half_height});
  if (!box) return BuildResult<SharedShape>::refused(box.error());
  return BuildResult<SharedShape>::ok(SharedShape(std::make_shared<const Cuboid>(std::move(box).value())));
}

}  // namespace quillet2d
