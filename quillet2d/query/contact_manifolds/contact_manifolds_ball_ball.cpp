// Ball against ball: one point while the centres lie within the prediction of touching.
#include "quillet2d/query/contact_manifolds/contact_manifolds_ball_ball.hpp"

#include <cmath>

#include "quillet2d/shape/ball.hpp"

namespace quillet2d {

void contact_manifold_ball_ball(const Isometry& pos12, const Shape& shape1, const Shape& shape2, float prediction,
                                ContactManifold& manifold) {
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 == nullptr || ball2 == nullptr) return;
  const float r1 = ball1->radius();
  const float r2 = ball2->radius();

  const Vector2 c = pos12.translation;
  const float len = std::sqrt(c.y * c.y + c.x * c.x);
  const float dist = (len - r1) - r2;
  if (!(prediction > dist)) {
    manifold.points.clear();
    return;
  }

  // Concentric balls have no line between them; any direction will do, and up is as good as any.
  const Vector2 m1 = len != 0.0f ? c / len : Vector2{0.0f, 1.0f};
  const float cos = pos12.rotation.re;
  const float sin = pos12.rotation.im;
  const Vector2 m2{-m1.y * sin - cos * m1.x, sin * m1.x - cos * m1.y};

  TrackedContact point;
  point.local_p1 = m1 * r1;
  point.local_p2 = m2 * r2;
  point.dist = dist;
  point.fid1 = FeatureId::pack_face(0);
  point.fid2 = FeatureId::pack_face(0);
  if (!manifold.points.empty()) {
    // The same pair of faces as before: keep the impulses so the solver warm-starts. A second point
    // cannot belong to two balls, so none is kept.
    point.data = manifold.points[0].data;
    manifold.points.clear();
  }
  manifold.points.push_back(point);
  manifold.local_n1 = m1;
  manifold.local_n2 = m2;
}

}  // namespace quillet2d
