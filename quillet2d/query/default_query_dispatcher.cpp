// The dispatch tables: for each operation the rows are tried top to bottom and the first that
// applies serves the pair; a pair no row serves answers Unsupported.
#include "quillet2d/query/default_query_dispatcher.hpp"

#include <cmath>

#include "quillet2d/query/closest_points/closest_points.hpp"
#include "quillet2d/query/composite_shape_queries.hpp"
#include "quillet2d/query/contact_manifolds/composite_parts.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_ball_ball.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_composite_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_convex_ball.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_halfspace_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_heightfield_composite_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_heightfield_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_trimesh_shape.hpp"
#include "quillet2d/query/distance/distance.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/query/intersection_test.hpp"
#include "quillet2d/query/nonlinear_shape_cast/nonlinear_shape_cast.hpp"
#include "quillet2d/query/shape_cast/cast_shapes.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

namespace {

// A pose the pair algorithms can carry: a finite rotation and a translation within MAX_COORDINATE.
// Beyond that GJK's support values overflow.
bool pose_in_range(const Isometry& pos12) {
  // The rotation need only be finite and its length is not checked, while the translation also has
  // to stay within the coordinate range. The public queries ask this first and answer a pose that
  // fails with an empty but supported result (false, NaN, no contact, disjoint, no hit, cleared
  // points), not with Unsupported.
  return is_finite(Vector2{pos12.rotation.re, pos12.rotation.im}) && in_coordinate_range(pos12.translation);
}

// A contact of the ball-against-convex form read as closest points.
ClosestPoints closest_points_from_contact(const std::optional<Contact>& contact) {
  // The contact was asked for with the margin as its prediction, so no contact means farther apart
  // than the margin.
  if (!contact) return ClosestPoints::disjoint();
  // Exact touching counts as intersecting: a distance of 0 carries no points, while 0.3 under a
  // margin of 0.5 goes on to the next line and keeps both points as the contact gave them. Callers
  // that swapped the shapes flip the result themselves.
  if (contact->dist <= 0.0f) return ClosestPoints::intersecting();
  return ClosestPoints::within_margin(contact->point1, contact->point2);
}

// A motion whose start pose and velocities the arithmetic can carry.
bool motion_in_range(const RigidMotion& m) {
  // The three vectors are held to the coordinate range, but the angular velocity need only be
  // finite, whatever its size.
  return pose_in_range(m.start_pose) && in_coordinate_range(m.local_rotation_center) &&
         in_coordinate_range(m.linear_velocity) && std::isfinite(m.angular_velocity);
}

// The velocity of shape 1 relative to shape 2, in shape 2's frame.
Vector2 flipped_velocity(const Isometry& pos12, Vector2 local_vel12) {
  // A velocity has no position, so only the rotation is undone and the translation plays no part.
  // With shape 2 turned by +90 degrees and a velocity of (1, 0), turning back gives (0, -1) and
  // the negation (0, 1). It has to be used together with pos12.inverse(), or pose and motion would
  // describe different frames.
  return -pos12.rotation.inverse_transform(local_vel12);
}

}  // namespace

// Exact tests for balls, cuboids and triangles come first, then half-spaces, the general
// support-map test, and composites. The answer is symmetric, so a row that swaps the shapes
// inverts the pose and has nothing to flip afterwards.
QueryResult<bool> DefaultQueryDispatcher::intersection_test(const Isometry& pos12, const Shape& shape1,
                                                            const Shape& shape2) const {
  // An unusable pose reads as "apart", so a caller cannot tell it from a real miss.
  if (!pose_in_range(pos12)) return false;
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  const Cuboid* cuboid1 = shape1.as_cuboid();
  const Cuboid* cuboid2 = shape2.as_cuboid();
  const Triangle* triangle1 = shape1.as_triangle();
  const Triangle* triangle2 = shape2.as_triangle();

  if (ball1 != nullptr && ball2 != nullptr) {
    // Balls look the same under rotation, so the translation alone decides.
    return intersection_test_ball_ball(pos12.translation, ball1->radius(), ball2->radius());
  }
  if (cuboid1 != nullptr && cuboid2 != nullptr) {
    // Two convex polygons are apart exactly when a face normal of one of them separates them. This
    // call tries the normals of cuboid 1, and a positive gap there settles the answer without the
    // second call.
    if (cuboid_face_separation_from_cuboid(cuboid1->half_extents(), cuboid2->half_extents(), pos12).first > 0.0f) {
      return false;
    }
    // The normals of cuboid 2 need the pose seen from cuboid 2, hence the inverse. A gap of
    // exactly 0 counts as intersecting: aligned boxes of half-width 1 with centres 2 apart give 2
    // - 1 - 1 = 0 and answer true, while centres 2.5 apart give 0.5 and answer false.
    return cuboid_face_separation_from_cuboid(cuboid2->half_extents(), cuboid1->half_extents(), pos12.inverse())
               .first <= 0.0f;
  }
  if (triangle1 != nullptr && cuboid2 != nullptr) {
    // Each separation call takes the pose of the other shape in the frame of the one whose faces
    // are tried: pos21 for the faces of cuboid 2, pos12 for those of triangle 1.
    const Isometry pos21 = pos12.inverse();
    if (cuboid_face_separation_from_triangle(cuboid2->half_extents(), *triangle1, pos21).first > 0.0f) return false;
    return triangle1->face_separation_from_cuboid(cuboid2->half_extents(), pos12).first <= 0.0f;
  }
  if (cuboid1 != nullptr && triangle2 != nullptr) {
    if (cuboid_face_separation_from_triangle(cuboid1->half_extents(), *triangle2, pos12).first > 0.0f) return false;
    return triangle2->face_separation_from_cuboid(cuboid1->half_extents(), pos12.inverse()).first <= 0.0f;
  }
  // The helper wants the ball's pose in the other shape's frame, so the pose is inverted when the
  // ball is shape 1. These two rows ask nothing about the other shape, so a ball against a
  // half-space or a composite ends here and never reaches the rows below.
  if (ball1 != nullptr) return intersection_test_ball_shape(pos12.inverse(), shape2, ball1->radius());
  if (ball2 != nullptr) return intersection_test_ball_shape(pos12, shape1, ball2->radius());
  const HalfSpace* hs1 = shape1.as_halfspace();
  const HalfSpace* hs2 = shape2.as_halfspace();
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  if (hs1 != nullptr && sm2 != nullptr) return intersection_test_halfspace_support_map(pos12, hs1->normal(), *sm2);
  if (sm1 != nullptr && hs2 != nullptr) {
    return intersection_test_halfspace_support_map(pos12.inverse(), hs2->normal(), *sm1);
  }
  if (sm1 != nullptr && sm2 != nullptr) return intersection_test_support_map_support_map(pos12, *sm1, *sm2);
  // The dispatcher passes itself along so that the helper can query it for the composite's parts.
  // When both shapes are composites this row wins, and shape 2 is handed over whole.
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    return intersection_test_composite_shape_shape(*this, pos12, *c1, shape2);
  }
  if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    return intersection_test_composite_shape_shape(*this, pos12.inverse(), *c2, shape1);
  }
  return Unsupported{};
}

// Gives the gap between the shapes, with 0 for touching or overlapping pairs in the rows computed
// here; the depth of an overlap has to come from contact. No row needs a flip, since a distance is
// the same from either side.
QueryResult<float> DefaultQueryDispatcher::distance(const Isometry& pos12, const Shape& shape1,
                                                    const Shape& shape2) const {
  // NaN makes every ordered comparison false, so a test such as "distance < limit" does not take
  // an unusable pose for a near pair.
  if (!pose_in_range(pos12)) return NAN_POINT.x;
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    const float s = ball1->radius() + ball2->radius();
    const float d2 = pos12.translation.dot(pos12.translation);
    // Comparing squares settles overlap before any root is taken. Radii adding up to 3 with a
    // translation of (3, 4) give 9 against 25, so the result is 5 - 3 = 2; with radii adding up to
    // 5 the squares are equal and the answer is 0.
    if (s * s >= d2) return 0.0f;
    return std::sqrt(d2) - s;
  }
  if (ball1 != nullptr && shape2.is_convex()) {
    // The translation of the inverse pose is the centre of ball 1 in shape 2's frame, the frame in
    // which shape 2 projects points.
    const Point2 c = pos12.inverse().translation;
    const PointProjection proj = shape2.project_local_point(c, true);
    // The clamp covers a ball that reaches into the shape: a centre 0.3 from its projection with a
    // radius of 0.5 gives -0.2, which is returned as 0.
    return max_num(0.0f, (c - proj.point).norm() - ball1->radius());
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    const Point2 c = pos12.translation;
    const PointProjection proj = shape1.project_local_point(c, true);
    return max_num(0.0f, (c - proj.point).norm() - ball2->radius());
  }
  const Cuboid* cuboid1 = shape1.as_cuboid();
  const Cuboid* cuboid2 = shape2.as_cuboid();
  if (cuboid1 != nullptr && cuboid2 != nullptr) return distance_cuboid_cuboid(pos12, *cuboid1, *cuboid2);
  const Segment* segment1 = shape1.as_segment();
  const Segment* segment2 = shape2.as_segment();
  if (segment1 != nullptr && segment2 != nullptr) {
    // The largest float as margin keeps segments from being reported as disjoint merely for lying
    // far apart, so what is not WithinMargin is answered with 0 below.
    const ClosestPoints cp = closest_points_segment_segment(pos12, *segment1, *segment2, MAXF);
    if (cp.kind != ClosestPoints::Kind::WithinMargin) return 0.0f;
    // Each closest point is in its own segment's frame; point2 has to be brought into frame 1
    // before the two can be subtracted.
    return (pos12.transform_point(cp.point2) - cp.point1).norm();
  }
  const HalfSpace* hs1 = shape1.as_halfspace();
  const HalfSpace* hs2 = shape2.as_halfspace();
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  if (hs1 != nullptr && sm2 != nullptr) return distance_halfspace_support_map(pos12, hs1->normal(), *sm2);
  if (sm1 != nullptr && hs2 != nullptr) return distance_halfspace_support_map(pos12.inverse(), hs2->normal(), *sm1);
  if (sm1 != nullptr && sm2 != nullptr) return distance_support_map_support_map(pos12, *sm1, *sm2);
  std::optional<float> d;
  // Only one composite is taken apart here. If both shapes are composites and the first gives no
  // distance, the second branch is not tried.
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    d = distance_composite_shape_shape(*this, pos12, *c1, shape2);
  } else if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    d = distance_composite_shape_shape(*this, pos12.inverse(), *c2, shape1);
  }
  // A composite shape none of whose parts has an answer has none either.
  if (d) return *d;
  return Unsupported{};
}

// Contacts are reported with shape 1 first. Helpers that want a fixed kind in first place get the
// inverse pose when the shapes stand the other way round, and their result is then flipped;
// leaving out either half would give the caller swapped points and a reversed normal.
QueryResult<std::optional<Contact>> DefaultQueryDispatcher::contact(const Isometry& pos12, const Shape& shape1,
                                                                    const Shape& shape2, float prediction) const {
  if (!pose_in_range(pos12)) return std::optional<Contact>{};
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    return contact_ball_ball(pos12, ball1->radius(), ball2->radius(), prediction);
  }
  const HalfSpace* hs1 = shape1.as_halfspace();
  const HalfSpace* hs2 = shape2.as_halfspace();
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  // The half-space rows stand before the ball rows, unlike in intersection_test, so a ball that
  // offers a support map meets a half-space here.
  if (hs1 != nullptr && sm2 != nullptr) return contact_halfspace_support_map(pos12, hs1->normal(), *sm2, prediction);
  if (sm1 != nullptr && hs2 != nullptr) {
    auto c = contact_halfspace_support_map(pos12.inverse(), hs2->normal(), *sm1, prediction);
    // There is nothing to flip when the shapes are farther apart than the prediction.
    if (c) c = c->flipped();
    return c;
  }
  if (ball1 != nullptr && shape2.is_convex()) {
    auto c = contact_ball_convex(pos12.inverse(), shape2, ball1->radius(), prediction);
    if (c) c = c->flipped();
    return c;
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    return contact_ball_convex(pos12, shape1, ball2->radius(), prediction);
  }
  // A capsule is its core grown by the radius: the depth comes out exact on the core.
  if (sm1 != nullptr && sm2 != nullptr && (shape1.as_capsule() != nullptr || shape2.as_capsule() != nullptr)) {
    // This has to come before the general support-map row, whose condition such pairs meet as
    // well. One capsule is enough: a capsule against a cuboid is served here too.
    return contact_rounded_convex(pos12, shape1, shape2, prediction);
  }
  if (sm1 != nullptr && sm2 != nullptr) return contact_support_map_support_map(pos12, *sm1, *sm2, prediction);
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    return contact_composite_shape_shape(*this, pos12, *c1, shape2, prediction);
  }
  if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    auto c = contact_composite_shape_shape(*this, pos12.inverse(), *c2, shape1, prediction);
    if (c) c = c->flipped();
    return c;
  }
  return Unsupported{};
}

// Follows the contact rows in spirit but has rows of its own for segments and for a triangle
// against a cuboid. The margin is the largest gap for which points are reported, and swapped pairs
// are flipped back so that point1 belongs to shape 1.
QueryResult<ClosestPoints> DefaultQueryDispatcher::closest_points(const Isometry& pos12, const Shape& shape1,
                                                                  const Shape& shape2, float margin) const {
  if (!pose_in_range(pos12)) return ClosestPoints::disjoint();
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    return closest_points_ball_ball(pos12, ball1->radius(), ball2->radius(), margin);
  }
  if (ball1 != nullptr && shape2.is_convex()) {
    // The margin serves as the prediction distance, so the contact search and the closest-point
    // answer stop at the same gap.
    return closest_points_from_contact(contact_ball_convex(pos12.inverse(), shape2, ball1->radius(), margin))
        .flipped();
  }
  if (ball2 != nullptr && shape1.is_convex()) {
    return closest_points_from_contact(contact_ball_convex(pos12, shape1, ball2->radius(), margin));
  }
  const Segment* segment1 = shape1.as_segment();
  const Segment* segment2 = shape2.as_segment();
  if (segment1 != nullptr && segment2 != nullptr) {
    return closest_points_segment_segment(pos12, *segment1, *segment2, margin);
  }
  const Triangle* triangle1 = shape1.as_triangle();
  const Cuboid* cuboid2 = shape2.as_cuboid();
  if (triangle1 != nullptr && cuboid2 != nullptr) {
    // The helper takes the cuboid first, hence the inverse pose and the flip. Only this order has
    // a row: a cuboid as shape 1 with a triangle as shape 2 goes on to the support-map row.
    return closest_points_cuboid_triangle(pos12.inverse(), *cuboid2, *triangle1, margin).flipped();
  }
  const HalfSpace* hs1 = shape1.as_halfspace();
  const HalfSpace* hs2 = shape2.as_halfspace();
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  if (hs1 != nullptr && sm2 != nullptr) return closest_points_halfspace_support_map(pos12, hs1->normal(), *sm2, margin);
  // This helper takes the half-space second, so neither the pose nor the result has to be turned
  // round.
  if (sm1 != nullptr && hs2 != nullptr) return closest_points_support_map_halfspace(pos12, *sm1, hs2->normal(), margin);
  if (sm1 != nullptr && sm2 != nullptr) return closest_points_support_map_support_map(pos12, *sm1, *sm2, margin);
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    return closest_points_composite_shape_shape(*this, pos12, *c1, shape2, margin);
  }
  if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    return closest_points_composite_shape_shape(*this, pos12.inverse(), *c2, shape1, margin).flipped();
  }
  return Unsupported{};
}

// Finds when shape 2, moving with local_vel12 as seen in shape 1's frame, meets shape 1. A row
// that swaps the shapes has to change three things together: the pose, the velocity and the sides
// of the hit.
QueryResult<std::optional<ShapeCastHit>> DefaultQueryDispatcher::cast_shapes(const Isometry& pos12,
                                                                              Vector2 local_vel12,
                                                                              const Shape& shape1,
                                                                              const Shape& shape2,
                                                                              const ShapeCastOptions& options) const {
  // The velocity is checked as well as the pose, because it enters the same arithmetic.
  if (!pose_in_range(pos12) || !in_coordinate_range(local_vel12)) return std::optional<ShapeCastHit>{};
  const Ball* ball1 = shape1.as_ball();
  const Ball* ball2 = shape2.as_ball();
  if (ball1 != nullptr && ball2 != nullptr) {
    return cast_shapes_ball_ball(pos12, local_vel12, ball1->radius(), ball2->radius(), options);
  }
  const HalfSpace* hs1 = shape1.as_halfspace();
  const HalfSpace* hs2 = shape2.as_halfspace();
  const SupportMap* sm1 = shape1.as_support_map();
  const SupportMap* sm2 = shape2.as_support_map();
  if (hs1 != nullptr && sm2 != nullptr) {
    return cast_shapes_halfspace_support_map(pos12, local_vel12, hs1->normal(), *sm2, options);
  }
  if (sm1 != nullptr && hs2 != nullptr) {
    return cast_shapes_support_map_halfspace(pos12, local_vel12, *sm1, hs2->normal(), options);
  }
  // The height-field rows precede the composite rows, so a height field against a composite is
  // handed to the height-field helper with the composite as the other shape.
  if (const HeightField* hf1 = shape1.as_heightfield()) {
    return cast_shapes_heightfield_shape(*this, pos12, local_vel12, *hf1, shape2, options);
  }
  if (const HeightField* hf2 = shape2.as_heightfield()) {
    const auto r =
        cast_shapes_heightfield_shape(*this, pos12.inverse(), flipped_velocity(pos12, local_vel12), *hf2, shape1, options);
    // Unsupported has to be ruled out before the result is read, and an empty result has no hit to
    // flip; both are passed on as they are.
    if (r.is_unsupported() || !*r) return r;
    // The first dereference opens the query result, the second the optional hit inside it.
    return std::optional<ShapeCastHit>{(*r)->flipped()};
  }
  if (sm1 != nullptr && sm2 != nullptr) {
    return cast_shapes_support_map_support_map(pos12, local_vel12, *sm1, *sm2, options);
  }
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    return cast_shapes_composite_shape_shape(*this, pos12, local_vel12, *c1, shape2, options);
  }
  if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    auto hit = cast_shapes_composite_shape_shape(*this, pos12.inverse(), flipped_velocity(pos12, local_vel12), *c2,
                                                 shape1, options);
    // This helper returns a plain optional without an Unsupported state, so only the missing hit
    // has to be guarded against.
    if (hit) hit = hit->flipped();
    return hit;
  }
  return Unsupported{};
}

// Works on two whole motions instead of one relative pose, as both shapes may rotate while they
// move. Swapping the shapes therefore means swapping the motions; the time interval stays the same
// and the hit is flipped.
QueryResult<std::optional<ShapeCastHit>> DefaultQueryDispatcher::cast_shapes_nonlinear(
    const RigidMotion& motion1, const Shape& shape1, const RigidMotion& motion2, const Shape& shape2, float start_time,
    float end_time, bool stop_at_penetration) const {
  if (!motion_in_range(motion1) || !motion_in_range(motion2)) return std::optional<ShapeCastHit>{};
  if (shape1.as_support_map() != nullptr && shape2.as_support_map() != nullptr) {
    // An empty allowance is what the cast receives when it is to stop at penetration; otherwise
    // the allowance is derived from the shapes.
    std::optional<PenetrationAllowance> allowance;
    if (!stop_at_penetration) {
      // The linear thicknesses add up while the larger angular one counts alone: thicknesses 0.5
      // and 0.25 with angular ones 1.0 and 0.5 give an allowance of 0.75 and 1.0.
      allowance = PenetrationAllowance{shape1.ccd_thickness() + shape2.ccd_thickness(),
                                       max_num(shape1.ccd_angular_thickness(), shape2.ccd_angular_thickness())};
    }
    return nonlinear_shape_cast_support_map_support_map(*this, motion1, shape1, motion2, shape2, start_time, end_time,
                                                        allowance)
        .hit;
  }
  if (const CompositeShape* c1 = shape1.as_composite_shape()) {
    return cast_shapes_nonlinear_composite_shape_shape(*this, motion1, *c1, motion2, shape2, start_time, end_time,
                                                       stop_at_penetration);
  }
  if (const CompositeShape* c2 = shape2.as_composite_shape()) {
    auto hit = cast_shapes_nonlinear_composite_shape_shape(*this, motion2, *c2, motion1, shape1, start_time, end_time,
                                                           stop_at_penetration);
    if (hit) hit = hit->flipped();
    return hit;
  }
  return Unsupported{};
}

namespace {

// The manifold of two convex shapes of kinds k1 and k2 at a pose already found in range. Only the
// final half-space class is a half-space, and it always reports that kind, so other kinds skip the
// downcast. Inlined into both callers: nearly every pair of a scene passes here, and a call of its
// own costs it a second set of register saves.
[[gnu::always_inline]] inline QueryResult<void> convex_pair_manifold(const Isometry& pos12, const Shape& shape1,
                                                                     const Shape& shape2, ShapeType k1, ShapeType k2,
                                                                     const NormalFilter* filter1,
                                                                     const NormalFilter* filter2, float prediction,
                                                                     ContactManifold& manifold) {
  // The order of the branches matters: ball against ball has to precede ball against anything, and
  // the named pairs have to precede the feature-map branch at the end. The normal filters reach
  // only the convex-ball, cuboid-triangle and feature-map generators; the other branches do not
  // take them.
  if (k1 == ShapeType::Ball && k2 == ShapeType::Ball) {
    contact_manifold_ball_ball(pos12, shape1, shape2, prediction, manifold);
  } else if (k1 == ShapeType::Ball || k2 == ShapeType::Ball) {
    // Both shapes are passed in the caller's order, so the generator has to find out which one is
    // the ball. A ball against a half-space also ends here, before the half-space branches.
    contact_manifold_convex_ball(pos12, shape1, shape2, filter1, filter2, prediction, manifold);
  } else if (k1 == ShapeType::Cuboid && k2 == ShapeType::Cuboid) {
    contact_manifold_cuboid_cuboid(pos12, shape1, shape2, prediction, manifold);
  } else if ((k1 == ShapeType::Cuboid && k2 == ShapeType::Triangle) ||
             (k1 == ShapeType::Triangle && k2 == ShapeType::Cuboid)) {
    contact_manifold_cuboid_triangle(pos12, shape1, shape2, filter1, filter2, prediction, manifold);
  } else if (k1 == ShapeType::Capsule && k2 == ShapeType::Capsule) {
    contact_manifold_capsule_capsule(pos12, shape1, shape2, prediction, manifold);
  } else if (const HalfSpace* hs1 = k1 == ShapeType::HalfSpace ? shape1.as_halfspace() : nullptr) {
    // The pointer is null for other kinds, which sends the pair on to the next branch.
    const auto pfm2 = shape2.as_polygonal_feature_map();
    // Unsupported is returned before the manifold is written to, so it keeps whatever it held.
    if (!pfm2) return Unsupported{};
    contact_manifold_halfspace_pfm(pos12, hs1->normal(), *pfm2, prediction, manifold, false);
  } else if (const HalfSpace* hs2 = k2 == ShapeType::HalfSpace ? shape2.as_halfspace() : nullptr) {
    const auto pfm1 = shape1.as_polygonal_feature_map();
    if (!pfm1) return Unsupported{};
    // The generator works in the half-space's frame, hence the inverse pose; the closing true
    // tells it that the half-space is shape 2, so the manifold can keep the caller's order.
    contact_manifold_halfspace_pfm(pos12.inverse(), hs2->normal(), *pfm1, prediction, manifold, true);
  } else {
    const auto pfm1 = shape1.as_polygonal_feature_map();
    const auto pfm2 = shape2.as_polygonal_feature_map();
    if (!pfm1 || !pfm2) return Unsupported{};
    // Mixed pairs without a branch of their own, such as a capsule against a cuboid, meet here as
    // polygonal maps, each with its border radius passed beside it.
    contact_manifold_pfm_pfm(pos12, *pfm1->map, pfm1->border_radius, filter1, *pfm2->map, pfm2->border_radius,
                             filter2, prediction, manifold);
  }
  return QueryResult<void>::success();
}

}  // namespace

// Updates the list of manifolds in place, and the caller should hand in the same list and
// workspace at each update of a pair. Convex pairs use one manifold and no workspace; the other
// rows pass both on to their generators. Rows that put shape 2 first say so with a closing true.
QueryResult<void> DefaultQueryDispatcher::contact_manifolds(const Isometry& pos12, const Shape& shape1,
                                                            const Shape& shape2, float prediction,
                                                            std::vector<ContactManifold>& manifolds,
                                                            ContactManifoldsWorkspaceSlot& workspace) const {
  if (!pose_in_range(pos12)) {
    // No contact can be computed; the manifolds and the workspace keep their places for the next update.
    for (ContactManifold& m : manifolds) m.points.clear();
    return QueryResult<void>::success();
  }
  // The composite views are taken before the kinds, because two composites are dispatched without
  // looking at their kinds.
  const CompositeShape* composite1 = shape1.as_composite_shape();
  const CompositeShape* composite2 = shape2.as_composite_shape();
  // Both kinds are set on each path that goes on to the rows below; the pair of two composites
  // returns before they are needed.
  ShapeType k1;
  ShapeType k2;
  if (composite1 == nullptr && composite2 == nullptr) {
    k1 = shape1.shape_type();
    k2 = shape2.shape_type();
    // Nearly every pair of a scene is convex: it is taken before the remaining rows, which keep their order.
    if (k1 != ShapeType::TriMesh && k2 != ShapeType::TriMesh && k1 != ShapeType::HeightField &&
        k2 != ShapeType::HeightField) {
      // The manifold is created only for an empty list, and later updates write into the same
      // object, so what it carries between updates is not lost.
      if (manifolds.empty()) manifolds.emplace_back(0, 0, std::nullopt, std::nullopt);
      // The pose was checked and the kinds taken above: the convex pair goes straight to its generator.
      return convex_pair_manifold(pos12, shape1, shape2, k1, k2, nullptr, nullptr, prediction, manifolds[0]);
    }
  } else {
    if (composite1 != nullptr && composite2 != nullptr) {
      // This precedes the rows by kind, so two triangle meshes that both offer a composite view
      // are paired here and not in the mesh row.
      contact_manifolds_composite_shape_composite_shape(*this, pos12, *composite1, *composite2, prediction,
                                                        manifolds, workspace);
      return QueryResult<void>::success();
    }
    k1 = shape1.shape_type();
    k2 = shape2.shape_type();
  }
  // The mesh row comes before the height-field rows, so a mesh against a height field is served
  // here unless both are composites. The shapes go in unswapped, whichever side the mesh is on.
  if (k1 == ShapeType::TriMesh || k2 == ShapeType::TriMesh) {
    contact_manifolds_trimesh_shape(*this, pos12, shape1, shape2, prediction, manifolds, workspace);
    return QueryResult<void>::success();
  }
  if (k1 == ShapeType::HeightField) {
    const HeightField* hf = shape1.as_heightfield();
    // The kind and the downcast have to agree; a mismatch stops the program here, before the
    // pointer is dereferenced.
    if (hf == nullptr) platform::fatal("internal error: a shape of the height-field kind is not a height field");
    if (composite2 != nullptr) {
      // The helper takes the pose in both directions, with the height field's view first. The
      // closing false tells it that the height field is shape 1.
      contact_manifolds_heightfield_composite_shape(*this, pos12, pos12.inverse(), *hf, *composite2, prediction,
                                                    manifolds, workspace, false);
    } else {
      contact_manifolds_heightfield_shape_either_side(*this, pos12, shape1, shape2, prediction, manifolds, workspace);
    }
    return QueryResult<void>::success();
  }
  if (k2 == ShapeType::HeightField) {
    const HeightField* hf = shape2.as_heightfield();
    if (hf == nullptr) platform::fatal("internal error: a shape of the height-field kind is not a height field");
    if (composite1 != nullptr) {
      // The mirror of the call above: with the height field as shape 2 the two poses change places
      // and the flag is true.
      contact_manifolds_heightfield_composite_shape(*this, pos12.inverse(), pos12, *hf, *composite1, prediction,
                                                    manifolds, workspace, true);
    } else {
      contact_manifolds_heightfield_shape_either_side(*this, pos12, shape1, shape2, prediction, manifolds, workspace);
    }
    return QueryResult<void>::success();
  }

  // At this point shape 2 is neither a composite nor a mesh nor a height field, since those pairs
  // have returned.
  if (composite1 != nullptr) {
    contact_manifolds_composite_shape_shape(*this, pos12, *composite1, shape2, prediction, manifolds, workspace,
                                            false);
    return QueryResult<void>::success();
  }
  // A composite remains: the convex pairs and the kinds above returned already.
#ifndef NDEBUG
  if (composite2 == nullptr) platform::fatal("internal error: a pair without a composite reached the composite rows");
#endif
  // The helper wants the composite first, so the shapes and the pose are swapped, and the closing
  // true records that the composite is really shape 2.
  contact_manifolds_composite_shape_shape(*this, pos12.inverse(), *composite2, shape1, prediction, manifolds,
                                          workspace, true);
  return QueryResult<void>::success();
}

// Lets code that already holds two segments skip the kind lookup and the virtual calls of the
// dispatcher. It takes no normal filters, so it fits only pairs that have none.
void default_segment_pair_manifold(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                   float prediction, ContactManifold& manifold) {
  // The steps contact_manifold_convex_convex takes for two segments: no special pair serves them,
  // so they meet as polygonal feature maps without border.
  if (!pose_in_range(pos12)) {
    // Points of an earlier update would otherwise be taken for contacts at this pose.
    manifold.points.clear();
    return;
  }
  contact_manifold_segment_segment(pos12, segment1, segment2, prediction, manifold);
}

// Computes one convex pair into a manifold that the caller owns and has already chosen, with the
// filters of the parts, if any. It suits callers that walk the parts of a composite;
// contact_manifolds takes the same final step with null filters.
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
  // The kinds are read here because convex_pair_manifold chooses by them alone and checks neither
  // them nor the pose again.
  return convex_pair_manifold(pos12, shape1, shape2, shape1.shape_type(), shape2.shape_type(), filter1, filter2,
                              prediction, manifold);
}

}  // namespace quillet2d
