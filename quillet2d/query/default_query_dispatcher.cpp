// The dispatch tables: for each operation the rows are tried top to bottom and the first that
// applies serves the pair. Rows whose algorithm this library does not carry answer Unsupported at
// their place in the table, so no later row ever serves a pair meant for them.
#include "quillet2d/query/default_query_dispatcher.hpp"

#include <cmath>

#include "quillet2d/query/contact_manifolds/contact_manifolds_ball_ball.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_composite_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_convex_ball.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/query/intersection_test.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

namespace {

bool is_halfspace(const Shape& s) { return s.shape_type() == ShapeType::HalfSpace; }

// A pose the pair algorithms can carry: a finite rotation and a translation within MAX_COORDINATE.
// Beyond that GJK's support values overflow.
bool pose_in_range(const Isometry& pos12) {
  return is_finite(Vector2{pos12.rotation.re, pos12.rotation.im}) && in_coordinate_range(pos12.translation);
}

// A contact of the ball-against-convex form read as closest points.
ClosestPoints closest_points_from_contact(const std::optional<Contact>& contact) {
  if (!contact) return ClosestPoints::disjoint();
  if (contact->dist <= 0.0f) return ClosestPoints::intersecting();
  return ClosestPoints::within_margin(contact->point1, contact->point2);
}

}  // namespace

QueryResult<bool> DefaultQueryDispatcher::intersection_test(const Isometry& pos12, const Shape& shape1,
                                                            const Shape& shape2) const {
  if (!pose_in_range(pos12)) return false;
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  const Cuboid* cuboid1 = shape1.as_cuboid();
  const Cuboid* cuboid2 = shape2.as_cuboid();
  const Triangle* triangle1 = shape1.as_triangle();
  const Triangle* triangle2 = shape2.as_triangle();

  if (ball1 != nullptr && ball2 != nullptr) {
    return intersection_test_ball_ball(pos12.translation, ball1->radius(), ball2->radius());
  }
  if (cuboid1 != nullptr && cuboid2 != nullptr) {
    if (cuboid_face_separation_from_cuboid(cuboid1->half_extents(), cuboid2->half_extents(), pos12).first > 0.0f) {
      return false;
    }
    return cuboid_face_separation_from_cuboid(cuboid2->half_extents(), cuboid1->half_extents(), pos12.inverse())
               .first <= 0.0f;
  }
  if (triangle1 != nullptr && cuboid2 != nullptr) {
    const Isometry pos21 = pos12.inverse();
    if (cuboid_face_separation_from_triangle(cuboid2->half_extents(), *triangle1, pos21).first > 0.0f) return false;
    return triangle1->face_separation_from_cuboid(cuboid2->half_extents(), pos12).first <= 0.0f;
  }
  if (cuboid1 != nullptr && triangle2 != nullptr) {
    if (cuboid_face_separation_from_triangle(cuboid1->half_extents(), *triangle2, pos12).first > 0.0f) return false;
    return triangle2->face_separation_from_cuboid(cuboid1->half_extents(), pos12.inverse()).first <= 0.0f;
  }
  if (ball1 != nullptr) return intersection_test_ball_shape(pos12.inverse(), shape2, ball1->radius());
  if (ball2 != nullptr) return intersection_test_ball_shape(pos12, shape1, ball2->radius());
  // Half-spaces: no half-space shape is carried yet.
  if (is_halfspace(shape1) || is_halfspace(shape2)) return Unsupported{};
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  if (sm1 != nullptr && sm2 != nullptr) return intersection_test_support_map_support_map(pos12, *sm1, *sm2);
  // Composite shapes against other shapes: the composite pair queries are not carried yet.
  return Unsupported{};
}

QueryResult<float> DefaultQueryDispatcher::distance(const Isometry& pos12, const Shape& shape1,
                                                    const Shape& shape2) const {
  if (!pose_in_range(pos12)) return NAN_POINT.x;
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    const float s = ball1->radius() + ball2->radius();
    const float d2 = pos12.translation.dot(pos12.translation);
    if (s * s >= d2) return 0.0f;
    return std::sqrt(d2) - s;
  }
  if (ball1 != nullptr && shape2.is_convex()) {
    const Point2 c = pos12.inverse().translation;
    const PointProjection proj = shape2.project_local_point(c, true);
    return max_num(0.0f, (c - proj.point).norm() - ball1->radius());
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    const Point2 c = pos12.translation;
    const PointProjection proj = shape1.project_local_point(c, true);
    return max_num(0.0f, (c - proj.point).norm() - ball2->radius());
  }
  // Cuboid pairs, segment pairs, half-spaces, support-map pairs and composite shapes: their distance
  // algorithms are not carried yet.
  return Unsupported{};
}

QueryResult<std::optional<Contact>> DefaultQueryDispatcher::contact(const Isometry& pos12, const Shape& shape1,
                                                                    const Shape& shape2, float prediction) const {
  if (!pose_in_range(pos12)) return std::optional<Contact>{};
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    return contact_ball_ball(pos12, ball1->radius(), ball2->radius(), prediction);
  }
  // Half-spaces: no half-space shape is carried yet.
  if (is_halfspace(shape1) || is_halfspace(shape2)) return Unsupported{};
  if (ball1 != nullptr && shape2.is_convex()) {
    auto c = contact_ball_convex(pos12.inverse(), shape2, ball1->radius(), prediction);
    if (c) c = c->flipped();
    return c;
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    return contact_ball_convex(pos12, shape1, ball2->radius(), prediction);
  }
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  // A capsule is its core grown by the radius: the depth comes out exact on the core.
  if (sm1 != nullptr && sm2 != nullptr && (shape1.as_capsule() != nullptr || shape2.as_capsule() != nullptr)) {
    return contact_rounded_convex(pos12, shape1, shape2, prediction);
  }
  if (sm1 != nullptr && sm2 != nullptr) return contact_support_map_support_map(pos12, *sm1, *sm2, prediction);
  // Composite shapes: the composite pair queries are not carried yet.
  return Unsupported{};
}

QueryResult<ClosestPoints> DefaultQueryDispatcher::closest_points(const Isometry& pos12, const Shape& shape1,
                                                                  const Shape& shape2, float margin) const {
  if (!pose_in_range(pos12)) return ClosestPoints::disjoint();
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  // Two balls: their closest-points algorithm is not carried yet.
  if (ball1 != nullptr && ball2 != nullptr) return Unsupported{};
  if (ball1 != nullptr && shape2.is_convex()) {
    return closest_points_from_contact(contact_ball_convex(pos12.inverse(), shape2, ball1->radius(), margin))
        .flipped();
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    return closest_points_from_contact(contact_ball_convex(pos12, shape1, ball2->radius(), margin));
  }
  // Segment pairs, triangle-cuboid, half-spaces, support-map pairs and composite shapes: their
  // closest-points algorithms are not carried yet.
  return Unsupported{};
}

QueryResult<void> DefaultQueryDispatcher::contact_manifolds(const Isometry& pos12, const Shape& shape1,
                                                            const Shape& shape2, float prediction,
                                                            std::vector<ContactManifold>& manifolds,
                                                            ContactManifoldsWorkspaceSlot& workspace) const {
  if (!pose_in_range(pos12)) {
    // No contact can be computed; the manifolds and the workspace keep their places for the next update.
    for (ContactManifold& m : manifolds) m.points.clear();
    return QueryResult<void>::success();
  }
  const CompositeShape* composite1 = shape1.as_composite_shape();
  const CompositeShape* composite2 = shape2.as_composite_shape();
  if (composite1 != nullptr && composite2 != nullptr) {
    contact_manifolds_composite_shape_composite_shape(*this, pos12, *composite1, *composite2, prediction, manifolds,
                                                      workspace);
    return QueryResult<void>::success();
  }

  const ShapeType k1 = shape1.shape_type();
  const ShapeType k2 = shape2.shape_type();
  // Triangle meshes and height fields: no such shape is carried yet.
  if (k1 == ShapeType::TriMesh || k2 == ShapeType::TriMesh) return Unsupported{};
  if (k1 == ShapeType::HeightField || k2 == ShapeType::HeightField) return Unsupported{};

  if (composite1 != nullptr) {
    contact_manifolds_composite_shape_shape(*this, pos12, *composite1, shape2, prediction, manifolds, workspace,
                                            false);
    return QueryResult<void>::success();
  }
  if (composite2 != nullptr) {
    contact_manifolds_composite_shape_shape(*this, pos12.inverse(), *composite2, shape1, prediction, manifolds,
                                            workspace, true);
    return QueryResult<void>::success();
  }

  if (manifolds.empty()) manifolds.emplace_back(0, 0, std::nullopt, std::nullopt);
  return contact_manifold_convex_convex(pos12, shape1, shape2, nullptr, nullptr, prediction, manifolds[0]);
}

QueryResult<void> DefaultQueryDispatcher::contact_manifold_convex_convex(const Isometry& pos12, const Shape& shape1,
                                                                         const Shape& shape2,
                                                                         const NormalFilter* filter1,
                                                                         const NormalFilter* filter2,
                                                                         float prediction,
                                                                         ContactManifold& manifold) const {
  if (!pose_in_range(pos12)) {
    manifold.points.clear();
    return QueryResult<void>::success();
  }
  const ShapeType k1 = shape1.shape_type();
  const ShapeType k2 = shape2.shape_type();

  if (k1 == ShapeType::Ball && k2 == ShapeType::Ball) {
    contact_manifold_ball_ball(pos12, shape1, shape2, prediction, manifold);
  } else if (k1 == ShapeType::Ball || k2 == ShapeType::Ball) {
    contact_manifold_convex_ball(pos12, shape1, shape2, filter1, filter2, prediction, manifold);
  } else if (k1 == ShapeType::Cuboid && k2 == ShapeType::Cuboid) {
    contact_manifold_cuboid_cuboid(pos12, shape1, shape2, prediction, manifold);
  } else if ((k1 == ShapeType::Cuboid && k2 == ShapeType::Triangle) ||
             (k1 == ShapeType::Triangle && k2 == ShapeType::Cuboid)) {
    contact_manifold_cuboid_triangle(pos12, shape1, shape2, filter1, filter2, prediction, manifold);
  } else if (k1 == ShapeType::Capsule && k2 == ShapeType::Capsule) {
    contact_manifold_capsule_capsule(pos12, shape1, shape2, prediction, manifold);
  } else if (k1 == ShapeType::HalfSpace || k2 == ShapeType::HalfSpace) {
    // No half-space shape is carried yet, so the half-space generator cannot be handed one.
    return Unsupported{};
  } else {
    const auto pfm1 = shape1.as_polygonal_feature_map();
    const auto pfm2 = shape2.as_polygonal_feature_map();
    if (!pfm1 || !pfm2) return Unsupported{};
    contact_manifold_pfm_pfm(pos12, *pfm1->map, pfm1->border_radius, filter1, *pfm2->map, pfm2->border_radius,
                             filter2, prediction, manifold);
  }
  return QueryResult<void>::success();
}

}  // namespace quillet2d
