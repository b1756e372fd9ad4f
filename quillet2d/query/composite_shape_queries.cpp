// The composite-shape pair queries: depth-first walks for the intersection test and the contact,
// best-first walks for the distance, the closest points and the two casts.
#include "quillet2d/query/composite_shape_queries.hpp"

#include <cmath>

#include "quillet2d/shape/ball.hpp"

namespace quillet2d {

namespace {

// Shape 2's pose in a part's frame.
Isometry part_pos12(const std::optional<Isometry>& part_pose, const Isometry& pos12) {
  // A part without a pose already lives in the composite's frame.
  return part_pose ? part_pose->inv_mul(pos12) : pos12;
}

// Per lane the distance between each lane box and the query box (0 where they overlap).
Lanes4 lane_box_distances(const Aabb4& lanes, Point2 c, Vector2 h) {
  Lanes4 out{};
  for (int j = 0; j < 4; ++j) {
    // At most one of the two differences is positive for a proper box. A query box with centre 5
    // and half-extent 1 against a lane from 0 to 2 gives 5 - 1 - 2 = 2 and 0 - 5 - 1 = -6, so the
    // gap is 2. Gaps of 3 and 4 on the two axes make a distance of 5.
    const float gx = max_num(max_num(c.x - h.x - lanes.maxs_x[j], lanes.mins_x[j] - c.x - h.x), 0.0f);
    const float gy = max_num(max_num(c.y - h.y - lanes.maxs_y[j], lanes.mins_y[j] - c.y - h.y), 0.0f);
    out[j] = std::sqrt(gx * gx + gy * gy);
  }
  return out;
}

// Bounds that are inverted on x mark the lane as empty; the negation makes NaN bounds empty as
// well.
bool lane_is_empty(const Aabb4& lanes, int j) { return !(lanes.mins_x[j] <= lanes.maxs_x[j]); }

}  // namespace

bool intersection_test_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                             const CompositeShape& composite, const Shape& shape2) {
  // Shape 2's box is repeated in all four lanes so that one call tests a whole node.
  const Aabb4 query = Aabb4::splat(shape2.aabb(pos12));
  bool found = false;
  composite.qbvh().traverse_depth_first([&](const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
    const Mask4 mask = lanes.intersects(query);
    if (leaves) {
      for (int j = 0; j < 4 && !found; ++j) {
        // A null leaf entry means the lane holds no part, even when its mask bit is set.
        if (!mask[j] || (*leaves)[j] == nullptr) continue;
        composite.map_part_at(*(*leaves)[j], [&](const std::optional<Isometry>& pose, const Shape& part,
                                                 const NormalFilter*) {
          const QueryResult<bool> r = dispatcher.intersection_test(part_pos12(pose, pos12), part, shape2);
          // An unsupported pair counts as not touching, so the search goes on to other parts.
          found = r.is_ok() && *r;
        });
      }
      if (found) return VisitStatus::stop();
    }
    // Only the lanes whose boxes overlap the query are passed on for descent.
    return VisitStatus::continue_with(mask);
  });
  return found;
}

std::optional<float> distance_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                    const CompositeShape& composite, const Shape& shape2) {
  // The box is taken once in the composite's frame, the frame of the tree's boxes, so no node
  // needs a transform.
  const Aabb b2 = shape2.aabb(pos12);
  const Point2 c = b2.center();
  const Vector2 h = b2.half_extents();
  const auto found = composite.qbvh().traverse_best_first(
      [&](float best, const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
        const Lanes4 costs = lane_box_distances(lanes, c, h);
        Mask4 mask{};
        Lanes4 weights{};
        std::array<std::optional<float>, 4> results{};
        for (int j = 0; j < 4; ++j) {
          // The box distance is a lower bound for everything inside the lane. A lane that is not
          // strictly nearer than the best result cannot improve on it.
          mask[j] = costs[j] < best;
          weights[j] = costs[j];
          // On an inner node the box distance stays as the lane's weight; only leaf lanes go on to
          // the exact query.
          if (!leaves || !mask[j] || (*leaves)[j] == nullptr) continue;
          std::optional<float> d;
          composite.map_part_at(*(*leaves)[j], [&](const std::optional<Isometry>& pose, const Shape& part,
                                                   const NormalFilter*) {
            const QueryResult<float> r = dispatcher.distance(part_pos12(pose, pos12), part, shape2);
            if (r.is_ok()) d = *r;
          });
          if (!d) {
            // Clearing the bit drops a part that gave no answer, so its box distance is not
            // mistaken for a result.
            mask[j] = false;
            continue;
          }
          // Nothing can be nearer than zero, so the remaining lanes and nodes are skipped.
          if (*d == 0.0f) return BestFirstVisitStatus<float>::stop(0.0f);
          // The exact distance replaces the box bound, so later comparisons are made against the
          // real value.
          weights[j] = *d;
          results[j] = *d;
        }
        return BestFirstVisitStatus<float>::continue_with(weights, mask, results);
      });
  if (!found) return std::nullopt;
  return found->second;
}

ClosestPoints closest_points_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                   const CompositeShape& composite, const Shape& shape2,
                                                   float margin) {
  const Aabb b2 = shape2.aabb(pos12);
  const Point2 c = b2.center();
  const Vector2 h = b2.half_extents();
  const auto found = composite.qbvh().traverse_best_first(
      [&](float best, const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
        const Lanes4 costs = lane_box_distances(lanes, c, h);
        Mask4 mask{};
        Lanes4 weights{};
        std::array<std::optional<ClosestPoints>, 4> results{};
        for (int j = 0; j < 4; ++j) {
          // Pruning here uses only the best distance so far. The margin is applied by the
          // dispatcher, whose Disjoint answers leave the candidate unset.
          mask[j] = costs[j] < best;
          weights[j] = costs[j];
          if (!leaves || !mask[j] || (*leaves)[j] == nullptr) continue;
          std::optional<ClosestPoints> candidate;
          bool intersecting = false;
          composite.map_part_at(*(*leaves)[j], [&](const std::optional<Isometry>& pose, const Shape& part,
                                                   const NormalFilter*) {
            const QueryResult<ClosestPoints> r =
                dispatcher.closest_points(part_pos12(pose, pos12), part, shape2, margin);
            // Must come before the result is read, since an unsupported answer has no closest
            // points to look at.
            if (r.is_unsupported()) return;
            if (r->kind == ClosestPoints::Kind::Intersecting) {
              intersecting = true;
            } else if (r->kind == ClosestPoints::Kind::WithinMargin) {
              // The part's point comes back in the part's frame and is moved to the composite's;
              // point2 is already in shape 2's frame.
              const Point2 p1 = pose ? pose->transform_point(r->point1) : r->point1;
              candidate = ClosestPoints::within_margin(p1, r->point2);
            }
          });
          // A touching part settles the answer, whatever candidates were found before it.
          if (intersecting) return BestFirstVisitStatus<ClosestPoints>::stop(ClosestPoints::intersecting());
          if (!candidate) {
            mask[j] = false;
            continue;
          }
          // Both points have to be in the composite's frame before subtracting, hence pos12 on the
          // second one.
          weights[j] = (candidate->point1 - pos12.transform_point(candidate->point2)).norm();
          results[j] = candidate;
        }
        return BestFirstVisitStatus<ClosestPoints>::continue_with(weights, mask, results);
      });
  if (!found) return ClosestPoints::disjoint();
  return found->second;
}

std::optional<Contact> contact_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                     const CompositeShape& composite, const Shape& shape2,
                                                     float prediction) {
  // Growing the box by the prediction keeps parts that are near but not yet touching. With a box
  // ending at x = 2 and prediction 0.5, a part starting at 2.3 is still visited.
  const Aabb4 query = Aabb4::splat(shape2.aabb(pos12).loosened(prediction));
  std::optional<Contact> best;
  composite.qbvh().traverse_depth_first([&](const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
    // The best contact so far does not narrow this mask: overlap of boxes says nothing about how
    // deep a part's contact is, so every overlapping leaf is asked.
    const Mask4 mask = lanes.intersects(query);
    if (leaves) {
      for (int j = 0; j < 4; ++j) {
        if (!mask[j] || (*leaves)[j] == nullptr) continue;
        composite.map_part_at(*(*leaves)[j], [&](const std::optional<Isometry>& pose, const Shape& part,
                                                 const NormalFilter*) {
          const QueryResult<std::optional<Contact>> r =
              dispatcher.contact(part_pos12(pose, pos12), part, shape2, prediction);
          // Two separate refusals: the pair is unsupported, or it is supported and has no contact
          // within the prediction.
          if (r.is_unsupported() || !*r) return;
          Contact contact = **r;
          // A smaller distance is deeper, so -0.3 replaces -0.1. Equal depths keep the contact
          // found first.
          if (best && !(contact.dist < best->dist)) return;
          // Only shape 1's point and normal depend on the part's frame. The distance is unchanged
          // by a rigid pose and shape 2's data stay in its own frame.
          if (pose) {
            contact.point1 = pose->transform_point(contact.point1);
            contact.normal1 = pose->transform_vector(contact.normal1);
          }
          best = contact;
        });
      }
    }
    return VisitStatus::continue_with(mask);
  });
  return best;
}

std::optional<ShapeCastHit> cast_shapes_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                              Vector2 local_vel12, const CompositeShape& composite,
                                                              const Shape& shape2, const ShapeCastOptions& options) {
  const Aabb b2 = shape2.aabb(pos12);
  const Point2 c = b2.center();
  const float tau = options.target_distance;
  // Widening by the target distance keeps lanes that shape 2 only approaches to that distance
  // without touching.
  const Vector2 h = b2.half_extents() + Vector2{tau, tau};
  // The moving box is reduced to a point: it starts at the origin and moves with shape 2's
  // velocity, while each lane box is grown by the half-extents and shifted by -c.
  const Ray4 ray = Ray4::splat(Ray{Point2::zeros(), local_vel12});
  const Lanes4 max_toi = splat4(options.max_time_of_impact);

  const auto found = composite.qbvh().traverse_best_first(
      [&](float best, const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
        Aabb4 grown = lanes;
        for (int j = 0; j < 4; ++j) {
          // With c.x = -5, h.x = 1 and a lane from 0 to 2, the grown lane runs from 4 to 8. At
          // speed 2 the ray enters at time 2, just when the box, then spanning -2 to 0, reaches
          // the lane.
          grown.mins_x[j] = lanes.mins_x[j] - h.x - c.x;
          grown.mins_y[j] = lanes.mins_y[j] - h.y - c.y;
          grown.maxs_x[j] = lanes.maxs_x[j] + h.x - c.x;
          grown.maxs_y[j] = lanes.maxs_y[j] + h.y - c.y;
        }
        const RayHits4 hits = grown.cast_local_ray(ray, max_toi);
        Mask4 mask{};
        Lanes4 weights{};
        std::array<std::optional<ShapeCastHit>, 4> results{};
        for (int j = 0; j < 4; ++j) {
          // The entry time cannot be later than a hit on a part inside the lane, so lanes entered
          // at or after the best time are dropped.
          mask[j] = hits.hit[j] && hits.entry[j] < best;
          weights[j] = hits.entry[j];
          if (!leaves || !mask[j] || (*leaves)[j] == nullptr) continue;
          std::optional<ShapeCastHit> hit;
          composite.map_part_at(*(*leaves)[j], [&](const std::optional<Isometry>& pose, const Shape& part,
                                                   const NormalFilter*) {
            // A velocity is a direction, so only the part's rotation is undone and its translation
            // is left out.
            const Vector2 vel = pose ? pose->inverse_transform_vector(local_vel12) : local_vel12;
            const QueryResult<std::optional<ShapeCastHit>> r =
                dispatcher.cast_shapes(part_pos12(pose, pos12), vel, part, shape2, options);
            if (r.is_unsupported() || !*r) return;
            // Moves shape 1's side of the hit from the part's frame back to the composite's.
            hit = pose ? (*r)->transform1_by(*pose) : **r;
          });
          if (!hit) {
            mask[j] = false;
            continue;
          }
          // The part's own time of impact takes the place of the earlier box entry time.
          weights[j] = hit->time_of_impact;
          results[j] = hit;
        }
        return BestFirstVisitStatus<ShapeCastHit>::continue_with(weights, mask, results);
      });
  if (!found) return std::nullopt;
  return found->second;
}

std::optional<ShapeCastHit> cast_shapes_nonlinear_composite_shape_shape(const QueryDispatcher& dispatcher,
                                                                        const RigidMotion& motion1,
                                                                        const CompositeShape& composite,
                                                                        const RigidMotion& motion2,
                                                                        const Shape& shape2, float start_time,
                                                                        float end_time, bool stop_at_penetration) {
  const BoundingSphere sphere2 = shape2.local_bounding_sphere();
  const Ball ball2(sphere2.radius);
  // A ball is centred on its own origin, so the offset to the bounding circle's centre is put into
  // the motion instead.
  const RigidMotion ball_motion2 = motion2.prepend_pose(Isometry::translation_of(sphere2.center.x, sphere2.center.y));

  // Carries the fixed inputs to the per-part cast and brings its answers back by lane, in hits and
  // times.
  NonlinearCompositeVisit visit;
  visit.dispatcher = &dispatcher;
  visit.motion1 = motion1;
  visit.motion2 = motion2;
  visit.shape2 = &shape2;
  visit.start_time = start_time;
  visit.end_time = end_time;
  visit.stop_at_penetration = stop_at_penetration;

  const auto found = composite.qbvh().traverse_best_first(
      [&](float best, const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
        Mask4 mask{};
        Lanes4 weights{};
        std::array<std::optional<ShapeCastHit>, 4> results{};
        // The visit object is reused for every node. Without refreshing the best time and clearing
        // the hits, a hit left in the same lane by an earlier node would be read as this node's.
        visit.best_time = best;
        visit.hits = {};
        for (int j = 0; j < 4; ++j) {
          // An inverted box has no usable centre or size, so it is skipped before the ball is
          // built.
          if (lane_is_empty(lanes, j)) continue;
          // The node test: a ball around the lane box against shape 2's bounding circle.
          const Aabb box = lanes.extract(static_cast<uint32_t>(j));
          const Point2 centre = box.center();
          // The radius is the full diagonal, not half of it: a 3 by 4 box gets 5, although 2.5
          // would reach its corners. The ball therefore covers the box however it turns, at the
          // price of some extra visits.
          const Ball ball1(box.extents().norm());
          const RigidMotion ball_motion1 = motion1.prepend_pose(Isometry::translation_of(centre.x, centre.y));
          const NonlinearCastResult test = nonlinear_shape_cast_support_map_support_map(
              dispatcher, ball_motion1, ball1, ball_motion2, ball2, start_time, end_time, std::nullopt);
          // Skipping leaves the mask bit false, so the lane is neither descended nor counted as a
          // result.
          if (!test.hit || !(test.hit->time_of_impact < best)) continue;
          mask[j] = true;
          weights[j] = test.hit->time_of_impact;
          if (!leaves) continue;
          // The ball hit only admits the lane. At a leaf the bit is cleared again and set back
          // only if the part itself reports a hit.
          mask[j] = false;
          if ((*leaves)[j] == nullptr) continue;
          visit.lane = static_cast<uint32_t>(j);
          visit.part_index = *(*leaves)[j];
          composite.map_part_at(visit.part_index, [&](const std::optional<Isometry>& pose, const Shape& part,
                                                      const NormalFilter*) {
            nonlinear_shape_cast_composite_part(visit, pose, part);
          });
          if (visit.hits[j]) {
            mask[j] = true;
            weights[j] = visit.times[j];
            results[j] = visit.hits[j]->second;
          }
        }
        return BestFirstVisitStatus<ShapeCastHit>::continue_with(weights, mask, results);
      });
  if (!found) return std::nullopt;
  return found->second;
}

}  // namespace quillet2d
