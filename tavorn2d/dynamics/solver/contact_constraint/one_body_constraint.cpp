// One-body contact constraints: generation from a manifold, the per-substep update, warm start,
// projected Gauss-Seidel solve and the impulse write-back. Every sum and product keeps one order so
// a replayed run gives the same bits.
#include "tavorn2d/dynamics/solver/contact_constraint/one_body_constraint.hpp"

#include <cmath>

#include "platform/fatal.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

// w × d for a scalar angular velocity: (-w d.y, w d.x).
Vector2 angular_cross(float w, Vector2 d) { return {-w * d.y, w * d.x}; }

}  // namespace

// Contacts are taken in pairs, so three contacts fill two slots, with two points and then one.
// Body 2 is the only side whose velocity the solve changes, so body 1's velocity goes into the
// targets as a constant. Jacobians and projected masses are fixed here for the whole step, while
// normal targets stay zero and cfm_scale is not set, so each constraint needs an update before its
// first solve.
void OneBodyConstraintAnchors::generate(std::size_t manifold_index, const quillet2d::ContactManifold& manifold,
                                        const ContactBody* manifold_body1, const ContactBody* manifold_body2,
                                        std::span<OneBodyConstraintAnchors> anchors,
                                        std::span<OneBodyConstraint> constraints) {
  const auto& data = manifold.data;
  // Negative relative dominance means the manifold's first body is the one that moves, so the
  // sides are swapped to keep the moving body as body 2. The normal and the tangent velocity must
  // change sign along with the bodies. Swapping only some of them would push the body into the
  // surface.
  const bool flipped = data.relative_dominance < 0;
  const ContactBody* b1 = flipped ? manifold_body2 : manifold_body1;
  const ContactBody* b2 = flipped ? manifold_body1 : manifold_body2;
  // Only the moving side has to exist. A missing body 1 falls back to the default state below,
  // which has zero velocity and an identity pose, so its local points are world points.
  if (b2 == nullptr) platform::fatal("A one-body contact constraint needs a moving body.");
  const Vector2 dir1 = flipped ? data.normal : -data.normal;
  const float sign = flipped ? -1.0f : 1.0f;
  const Vector2 tangent{-dir1.y, dir1.x};

  const SolverBodyState body1 = b1 != nullptr ? b1->state : SolverBodyState{};
  const BodyVelocity velocity1 = b1 != nullptr ? b1->velocity : BodyVelocity{};
  const Point2 c1 = b1 != nullptr ? b1->state.world_com : Point2{};
  const SolverBodyState& body2 = b2->state;
  const BodyVelocity& velocity2 = b2->velocity;
  const Vector2 im = body2.effective_inverse_mass;
  const float s2 = body2.inverse_inertia_sqrt;

  const auto& contacts = data.solver_contacts;
  const std::size_t chunks = constraint_count_for(contacts.size());
  if (anchors.size() < chunks || constraints.size() < chunks) platform::fatal("Contact constraint slots overflow.");

  for (std::size_t l = 0; l < chunks; ++l) {
    OneBodyConstraint& c = constraints[l];
    OneBodyConstraintAnchors& a = anchors[l];
    const std::size_t first = 2 * l;
    // first stays below the contact count for every chunk, so the unsigned subtraction cannot
    // wrap. Five contacts give counts of 2, 2 and 1.
    const std::size_t count = contacts.size() - first < 2 ? contacts.size() - first : 2;
    a.body1 = body1;
    a.velocity1 = velocity1;
    // This goes through integrate with zero time instead of copying the position, so the shortcut
    // in update yields the same bits as a full prediction for a body at rest.
    a.pose1_at_rest = velocity1.integrate(0.0f, body1.position, body1.local_com);
    c.dir1 = dir1;
    c.im_dir = im.component_mul(dir1);
    c.im_tangent = im.component_mul(tangent);
    c.vel_index2 = b2->solver_index;
    c.manifold_index = manifold_index;
    c.contact_count = static_cast<uint8_t>(count);

    for (std::size_t k = 0; k < count; ++k) {
      const quillet2d::SolverContact& sc = contacts[first + k];
      const Vector2 d1 = sc.point - c1;
      const Vector2 d2 = sc.point - body2.world_com;
      const Vector2 vel1 = velocity1.linvel + angular_cross(velocity1.angvel, d1);
      const Vector2 vel2 = velocity2.linvel + angular_cross(velocity2.angvel, d2);
      c.friction = sc.friction;
      c.contact_ids[k] = sc.contact_id;

      OneBodyConstraintElement& e = c.elements[k];
      // Torque about body 2's centre of mass from a unit push along -dir1, scaled by the root of
      // the inverse inertia. With dir1 = (0, -1), d2 = (1, -0.5) and s2 = 1 it is 1, a
      // counterclockwise turn. Because the root is folded in here, the solver's angular velocity
      // is scaled to match, and no inertia factor appears in the solve.
      const float gn = (d2.y * dir1.x - d2.x * dir1.y) * s2;
      e.normal_row.angular_jacobian = gn;
      // The projected mass adds the rotational and linear responses to a unit impulse. Continuing
      // the numbers above with an inverse mass of (1, 1), the sum is 1 + 1 = 2.
      e.normal_row.inv_projected_mass = inv(gn * gn + (im.y * dir1.y * dir1.y + im.x * dir1.x * dir1.x));
      e.normal_row.target = 0.0f;
      e.normal_row.target_without_bias = 0.0f;
      e.normal_row.impulse = sc.warm_normal_impulse;
      e.normal_row.impulse_sum = 0.0f;
      e.block_inverse[0] = 0.0f;
      e.block_inverse[1] = 0.0f;

      const float bounce = contact_bounces(sc.is_new, sc.restitution) ? 1.0f : 0.0f;
      const float p1 = vel1.dot(dir1);
      const float p2 = vel2.dot(dir1);
      // The solve forms the target minus body 2's speed along dir1, so p1 stands in for the
      // unsolved side's motion. For a resting floor, dir1 = (0, -1), a body falling at 3 and
      // restitution 0.5, the target is (0 - 3) * 0.5 + 0 = -1.5. The error is then zero once the
      // body rises at 1.5.
      const float normal_target_without_bias = (p1 - p2) * bounce * sc.restitution + p1;

      // The same torque form for a push along minus the tangent. With the numbers used for the
      // normal row it is 1 * 0 - (-0.5 * -1) = -0.5.
      const float gt = (d2.x * -dir1.x - d2.y * dir1.y) * s2;
      e.tangent_row.angular_jacobian = gt;
      e.tangent_row.inv_projected_mass = inv(gt * gt + (dir1.x * im.y * dir1.x + dir1.y * im.x * dir1.y));
      // Friction works against the surface's motion, which is body 1's velocity at the point plus
      // the contact's own tangent velocity. Body 1's part must be included because the solver
      // holds no velocity for it.
      const float target = (vel1 + sc.tangent_velocity * sign).dot(tangent);
      e.tangent_row.target = target;
      e.tangent_row.target_without_bias = target;
      e.tangent_row.impulse = sc.warm_friction_impulse;
      e.tangent_row.impulse_sum = 0.0f;

      ContactAnchor& anchor = a.anchors[k];
      anchor.tangent_velocity = sc.tangent_velocity * sign;
      // Both local points come from the same world point, so apart from rounding they coincide at
      // first. Any later distance between them is motion since generation, which update adds to
      // the stored dist.
      anchor.local_point1 = body1.position.inverse_transform_point(sc.point);
      anchor.local_point2 = body2.position.inverse_transform_point(sc.point);
      anchor.dist = sc.dist;
      anchor.normal_target_without_bias = normal_target_without_bias;
    }

    if (count == 2) {
      const float gn0 = c.elements[0].normal_row.angular_jacobian;
      const float gn1 = c.elements[1].normal_row.angular_jacobian;
      // The coupling term says how much an impulse at one point changes the normal velocity at the
      // other. With Jacobians 1 and -1 and a linear part of 1 it is -1 + 1 = 0, so those two
      // points do not disturb each other.
      const float off = gn1 * gn0 + (im.y * dir1.y * dir1.y + im.x * dir1.x * dir1.x);
      prepare_normal_block(c.elements[0].normal_row.inv_projected_mass, c.elements[1].normal_row.inv_projected_mass,
                           off, contacts[first].dist, contacts[first + 1].dist, c.elements[0].block_inverse,
                           c.elements[1].block_inverse);
    }
  }
}

void OneBodyConstraintAnchors::update(const IntegrationParameters& params, float solved_time, const Isometry& pose2,
                                      OneBodyConstraint& constraint) const {
  const ContactSoftness soft =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio);
  SubstepLimits limits(params);
  update(params, solved_time, soft, limits, pose2, constraint);
}

// Recomputes the targets from how far the two anchor points have moved apart, leaving Jacobians
// and masses as generated. It also banks the previous substep's impulses, so it must run exactly
// once per substep; a second call would add them to the sum again.
void OneBodyConstraintAnchors::update(const IntegrationParameters& params, float solved_time,
                                      const ContactSoftness& soft, SubstepLimits& substep_limits,
                                      const Isometry& pose2, OneBodyConstraint& constraint) const {
  if (constraint.contact_count > 0) {
    const ContactLimits limits = substep_limits.get();
    // An immovable side with a velocity (a kinematic body) is predicted to the current substep. At rest,
    // every product of a velocity component with a finite, non-negative time is a zero of the
    // component's sign, so the prediction equals the one over no time.
    const bool at_rest = velocity1.linvel.x == 0.0f && velocity1.linvel.y == 0.0f && velocity1.angvel == 0.0f;
    // Zero times an infinite or NaN time is NaN, and a negative time flips the sign of a zero. In
    // those cases the shortcut would not match the full prediction, so it is not taken.
    const bool plain_time = solved_time >= 0.0f && solved_time <= quillet2d::MAXF && !std::signbit(solved_time);
    const Isometry pose1 = at_rest && plain_time ? pose1_at_rest
                                                 : velocity1.integrate(solved_time, body1.position, body1.local_com);
    const Vector2 dir1 = constraint.dir1;
    const Vector2 tangent = constraint.tangent();
    for (std::size_t k = 0; k < constraint.contact_count; ++k) {
      const ContactAnchor& a = anchors[k];
      OneBodyConstraintElement& e = constraint.elements[k];
      const Point2 q1 = pose1.transform_point(a.local_point1) + a.tangent_velocity * solved_time;
      const Point2 q2 = pose2.transform_point(a.local_point2);
      const Vector2 delta = q1 - q2;
      // dir1 points from body 2 towards body 1, so separation increases the distance. With dir1 =
      // (0, -1) and body 2 risen by 0.02, delta is (0, -0.02) and dist grows by 0.02.
      const float dist = a.dist + delta.dot(dir1);

      OneBodyConstraintRow& n = e.normal_row;
      // An open gap raises the target, so the body may close it within the substep without being
      // resisted. A gap of 0.01 with inv_h = 200 permits an approach speed of 2.
      n.target_without_bias = a.normal_target_without_bias + quillet2d::max_num(dist, 0.0f) * soft.inv_h;
      // Only penetration beyond the allowed amount is corrected, at a speed capped by vmax. With
      // allowed = 0.01, k = 10 and vmax = 3, a dist of -0.03 gives -0.2, while -0.005 gives 0.
      const float bias = quillet2d::min_num(quillet2d::max_num((dist + limits.allowed) * soft.k, -limits.vmax), 0.0f);
      n.target = bias + n.target_without_bias;
      // The sum has to take the impulse before it is scaled, since the scaled value is only the
      // starting guess for the coming solve.
      n.impulse_sum += n.impulse;
      n.impulse *= params.warm_start_factor;

      OneBodyConstraintRow& t = e.tangent_row;
      t.impulse_sum += t.impulse;
      t.impulse *= params.warm_start_factor;
      // Sideways drift of the anchors becomes a velocity target that pulls them back together. The
      // unbiased target keeps its generated value, so the drift terms of successive substeps do
      // not pile up.
      t.target = delta.dot(tangent) * soft.inv_h + t.target_without_bias;
    }
  }
  // Set on every update because remove_bias overwrites it with 1.
  constraint.cfm_scale = soft.cfm_scale;
}

// Applies the stored impulses in full, so it belongs after update has scaled them and before the
// solve, which applies only changes to them. The linear part is subtracted because body 2 is
// pushed along -dir1; the angular part is added because that sign is already in the Jacobian.
void OneBodyConstraint::warm_start(std::span<SolverVelocity> velocities) const {
  SolverVelocity v = velocities[vel_index2];
  for (std::size_t k = 0; k < contact_count; ++k) {
    const OneBodyConstraintElement& e = elements[k];
    v.linear -= im_dir * e.normal_row.impulse;
    v.angular += e.normal_row.impulse * e.normal_row.angular_jacobian;
    v.linear -= im_tangent * e.tangent_row.impulse;
    v.angular += e.tangent_row.impulse * e.tangent_row.angular_jacobian;
  }
  velocities[vel_index2] = v;
}

namespace {

// As for the two-body kind: inline, so a pass is one loop with no per-constraint call or pass branch.
inline void solve_normal_rows(OneBodyConstraint& c, std::span<SolverVelocity> velocities) {
  const uint8_t contact_count = c.contact_count;
  if (contact_count == 0) return;
  SolverVelocity v = velocities[c.vel_index2];
  const Vector2 dir1 = c.dir1;
  const Vector2 im_dir = c.im_dir;
  if (contact_count == 2) {
    OneBodyConstraintElement& e0 = c.elements[0];
    OneBodyConstraintElement& e1 = c.elements[1];
    // Both errors are taken from the same velocity before either impulse changes, as the block
    // solve treats the points as simultaneous. The linear part is the same for both, so it is
    // computed once.
    const float vn = v.linear.dot(dir1);
    const float err0 = (v.angular * e0.normal_row.angular_jacobian - vn) + e0.normal_row.target;
    const float err1 = (v.angular * e1.normal_row.angular_jacobian - vn) + e1.normal_row.target;
    const float l0 = e0.normal_row.impulse;
    const float l1 = e1.normal_row.impulse;
    const ImpulsePair next =
        solve_normal_block(l0, l1, err0, err1, e0.block_inverse, e1.block_inverse, e0.normal_row.inv_projected_mass,
                           e1.normal_row.inv_projected_mass, c.cfm_scale);
    // The velocity already contains the old impulses, so only the differences are applied.
    const float delta0 = next.first - l0;
    const float delta1 = next.second - l1;
    e0.normal_row.impulse = next.first;
    e1.normal_row.impulse = next.second;
    v.linear += im_dir * (-delta0 - delta1);
    v.angular += delta1 * e1.normal_row.angular_jacobian + e0.normal_row.angular_jacobian * delta0;
  } else if (contact_count == 1) {
    OneBodyConstraintRow& n = c.elements[0].normal_row;
    const float vn = v.linear.dot(dir1);
    const float error = (v.angular * n.angular_jacobian - vn) + n.target;
    const float next = solve_normal_single(n.impulse, error, n.inv_projected_mass, c.cfm_scale);
    const float delta = next - n.impulse;
    n.impulse = next;
    v.linear -= im_dir * delta;
    v.angular += delta * n.angular_jacobian;
  } else {
    return;
  }
  velocities[c.vel_index2] = v;
}

inline void solve_tangent_rows(OneBodyConstraint& c, std::span<SolverVelocity> velocities) {
  const std::size_t contact_count = c.contact_count;
  if (contact_count == 0) return;
  SolverVelocity v = velocities[c.vel_index2];
  const Vector2 tangent_dir = c.tangent();
  const Vector2 im_tangent = c.im_tangent;
  const float friction = c.friction;
  for (std::size_t k = 0; k < contact_count; ++k) {
    OneBodyConstraintElement& e = c.elements[k];
    OneBodyConstraintRow& t = e.tangent_row;
    // The friction limit follows the current normal impulse, so a point with no normal load has a
    // limit of zero. Within the loop, the second point sees the velocity left by the first.
    const float limit = e.normal_row.impulse * friction;
    const float vt = v.linear.dot(tangent_dir);
    const float next =
        clamp_friction(t.impulse - ((v.angular * t.angular_jacobian - vt) + t.target) * t.inv_projected_mass, limit);
    const float delta = next - t.impulse;
    t.impulse = next;
    v.linear -= im_tangent * delta;
    v.angular += delta * t.angular_jacobian;
  }
  velocities[c.vel_index2] = v;
}

}  // namespace

// Normal rows go first so that friction is bounded by the impulses just found.
void OneBodyConstraint::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
  if (solve_normal) solve_normal_rows(*this, velocities);
  if (solve_friction) solve_tangent_rows(*this, velocities);
}

// anchors[i] belongs to constraints[i], and one index selects both the body state and the solver
// velocity. Updates read poses and never solver velocities, so warm starting in the same loop
// gives the same result as a separate pass.
void update_rows(std::span<const OneBodyConstraintAnchors> anchors, std::span<OneBodyConstraint> constraints,
                 const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
                 SubstepLimits& limits, std::span<const SolverBodyState> bodies,
                 std::span<SolverVelocity> velocities, bool warm_start) {
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    OneBodyConstraint& c = constraints[i];
    anchors[i].update(params, solved_time, soft, limits, bodies[c.vel_index2].position, c);
    if (warm_start) c.warm_start(velocities);
  }
}

void solve_normal_rows(std::span<OneBodyConstraint> constraints, std::span<SolverVelocity> velocities,
                       bool remove_bias) {
  if (remove_bias) {
    // Dropping the bias changes only the constraint's own data, so doing it just before each solve
    // equals doing it for the whole list first. The tangent targets lose their drift term here
    // too, which affects any later tangent pass.
    for (OneBodyConstraint& c : constraints) {
      c.remove_bias();
      solve_normal_rows(c, velocities);
    }
  } else {
    for (OneBodyConstraint& c : constraints) solve_normal_rows(c, velocities);
  }
}

void solve_tangent_rows(std::span<OneBodyConstraint> constraints, std::span<SolverVelocity> velocities) {
  for (OneBodyConstraint& c : constraints) solve_tangent_rows(c, velocities);
}

// The normal target keeps the open-gap and restitution terms; only the penetration correction
// goes. Accumulated impulses are untouched, so a following solve continues from them.
void OneBodyConstraint::remove_bias() {
  cfm_scale = 1.0f;
  for (OneBodyConstraintElement& e : elements) {
    e.normal_row.target = e.normal_row.target_without_bias;
    e.tangent_row.target = e.tangent_row.target_without_bias;
  }
}

void OneBodyConstraint::write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const {
  quillet2d::ContactManifold& manifold = *manifolds[manifold_index];
  for (std::size_t k = 0; k < contact_count; ++k) {
    if (contact_ids[k] >= manifold.points.size()) platform::fatal("Contact id beyond the manifold's points.");
    quillet2d::ContactData& data = manifold.points[contact_ids[k]].data;
    const OneBodyConstraintElement& e = elements[k];
    // The warm values are the last substep's impulses alone and seed a later generation. The
    // totals add the banked sum: a last impulse of 1 and a sum of 3 report 4.
    data.warm_normal_impulse = e.normal_row.impulse;
    data.warm_friction_impulse = e.tangent_row.impulse;
    data.normal_impulse = e.normal_row.impulse + e.normal_row.impulse_sum;
    data.friction_impulse = e.tangent_row.impulse + e.tangent_row.impulse_sum;
  }
}

}  // namespace tavorn2d::dynamics::solver
