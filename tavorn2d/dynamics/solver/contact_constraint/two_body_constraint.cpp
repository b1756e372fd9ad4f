// Two-body contact constraints: generation, the per-substep update, warm start, solve and write-back.
#include "tavorn2d/dynamics/solver/contact_constraint/two_body_constraint.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/one_body_constraint.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

// Velocity that a spin w gives a point at arm d. For example, w = 2 and d = (1, 0) give (0, 2).
Vector2 angular_cross(float w, Vector2 d) { return {-w * d.y, w * d.x}; }

// The row update loop applies each constraint's carried impulses right after updating it; kept
// inline so that loop makes no call per constraint.
inline void warm_start_rows(const TwoBodyConstraint& c, std::span<SolverVelocity> velocities) {
  // Works on local copies and stores both at the end, so the two indices must name different
  // slots; otherwise the second store would discard body 1's change.
  SolverVelocity v1 = velocities[c.vel_index1];
  SolverVelocity v2 = velocities[c.vel_index2];
  for (std::size_t k = 0; k < c.contact_count; ++k) {
    const TwoBodyConstraintRow& n = c.elements[k].normal_row;
    const TwoBodyConstraintRow& tr = c.elements[k].tangent_row;
    // The bodies get opposite linear pushes, body 1 along dir1 and body 2 against it. Both angular
    // parts are added because each Jacobian was built with its own body's push direction.
    v1.linear += c.im1_dir * n.impulse;
    v2.linear -= c.im2_dir * n.impulse;
    v1.angular += n.impulse * n.angular_jacobian1;
    v2.angular += n.impulse * n.angular_jacobian2;
    v1.linear += c.im1_tangent * tr.impulse;
    v2.linear -= c.im2_tangent * tr.impulse;
    v1.angular += tr.impulse * tr.angular_jacobian1;
    v2.angular += tr.impulse * tr.angular_jacobian2;
  }
  velocities[c.vel_index1] = v1;
  velocities[c.vel_index2] = v2;
}

}  // namespace

// Both bodies are solved, so their velocities stay out of the targets, except for the closing
// speed that sets a bounce. Body order is the manifold's own and nothing is flipped. Normal
// targets are left at zero and cfm_scale unset, which makes an update necessary before the first
// solve.
void TwoBodyConstraintAnchors::generate(std::size_t manifold_index, const quillet2d::ContactManifold& manifold,
                                        const ContactBody* manifold_body1, const ContactBody* manifold_body2,
                                        std::span<TwoBodyConstraintAnchors> anchors,
                                        std::span<TwoBodyConstraint> constraints) {
  const auto& data = manifold.data;
  // With unequal dominance one side would count as immovable, which is the one-body kind's case.
  // Both bodies are also required to exist, since each is dereferenced below.
  if (data.relative_dominance != 0) platform::fatal("A two-body contact needs equal dominance on both sides.");
  if (manifold_body1 == nullptr || manifold_body2 == nullptr) platform::fatal("No element at index");
  const ContactBody& b1 = *manifold_body1;
  const ContactBody& b2 = *manifold_body2;
  const Vector2 n = data.normal;
  const Vector2 dir1 = -n;
  const Vector2 tangent{-dir1.y, dir1.x};
  const Vector2 im1 = b1.state.effective_inverse_mass;
  const Vector2 im2 = b2.state.effective_inverse_mass;
  const Vector2 im = im1 + im2;
  const float s1 = b1.state.inverse_inertia_sqrt;
  const float s2 = b2.state.inverse_inertia_sqrt;
  // Linear response along the normal and the tangent, shared by every point of the manifold.
  // Squaring removes the sign, so n serves as well as dir1, and the tangent's components are those
  // of n swapped, hence the exchanged weights. For inverse masses of (1, 1) on each body, both
  // values are 2.
  const float normal_linear = im.y * (n.y * n.y) + im.x * (n.x * n.x);
  const float tangent_linear = im.x * (n.y * n.y) + im.y * (n.x * n.x);

  const auto& contacts = data.solver_contacts;
  const std::size_t chunks = constraint_count_for(contacts.size());
  // Slots are checked before any is written. A manifold without solver contacts needs none and
  // leaves both spans untouched.
  if (anchors.size() < chunks || constraints.size() < chunks) platform::fatal("Contact constraint slots overflow.");

  for (std::size_t l = 0; l < chunks; ++l) {
    TwoBodyConstraint& c = constraints[l];
    TwoBodyConstraintAnchors& a = anchors[l];
    const std::size_t first = 2 * l;
    // An odd contact count leaves a single point for the last constraint: three contacts give 2
    // and then 1.
    const std::size_t count = contacts.size() - first < 2 ? contacts.size() - first : 2;
    c.dir1 = dir1;
    // Mass-weighted directions are stored so that warm start and every solve pass need only a
    // scale and an add per body.
    c.im1_dir = im1.component_mul(dir1);
    c.im2_dir = im2.component_mul(dir1);
    c.im1_tangent = im1.component_mul(tangent);
    c.im2_tangent = im2.component_mul(tangent);
    c.vel_index1 = b1.solver_index;
    c.vel_index2 = b2.solver_index;
    c.manifold_index = manifold_index;
    c.contact_count = static_cast<uint8_t>(count);

    for (std::size_t k = 0; k < count; ++k) {
      const quillet2d::SolverContact& sc = contacts[first + k];
      const Vector2 d1 = sc.point - b1.state.world_com;
      const Vector2 d2 = sc.point - b2.state.world_com;
      const Vector2 vel1 = b1.velocity.linvel + angular_cross(b1.velocity.angvel, d1);
      const Vector2 vel2 = b2.velocity.linvel + angular_cross(b2.velocity.angvel, d2);
      c.friction = sc.friction;
      c.contact_ids[k] = sc.contact_id;

      TwoBodyConstraintElement& e = c.elements[k];
      // Torques of a unit push along dir1 on body 1 and along -dir1 on body 2, each scaled by the
      // root of that body's inverse inertia. With n = (0, 1), d1 = (1, 0.5), d2 = (1, -0.5) and
      // both roots 1, they are -1 and 1.
      const float gn1 = (d1.y * n.x - d1.x * n.y) * s1;
      const float gn2 = (d2.x * n.y - d2.y * n.x) * s2;
      e.normal_row.angular_jacobian1 = gn1;
      e.normal_row.angular_jacobian2 = gn2;
      // Using the Jacobians above and a linear part of 2, the inverted sum is 1 + 1 + 2 = 4. An
      // impulse of 0.25 therefore cancels an error of -1.
      e.normal_row.inv_projected_mass = inv((gn2 * gn2 + gn1 * gn1) + normal_linear);
      e.normal_row.target = 0.0f;
      e.normal_row.target_without_bias = 0.0f;
      e.normal_row.impulse = sc.warm_normal_impulse;
      e.normal_row.impulse_sum = 0.0f;
      // The block terms are cleared for single points as well, so a slot's earlier contents do not
      // survive; a pair fills them in after this loop.
      e.block_inverse[0] = 0.0f;
      e.block_inverse[1] = 0.0f;

      const float gt1 = s1 * d1.perp(tangent);
      const float gt2 = s2 * d2.perp(-tangent);
      e.tangent_row.angular_jacobian1 = gt1;
      e.tangent_row.angular_jacobian2 = gt2;
      e.tangent_row.inv_projected_mass = inv((gt2 * gt2 + gt1 * gt1) + tangent_linear);
      // Only the contact's own tangent velocity is a target here. The bodies' motion enters
      // through their solver velocities when the row is solved.
      const float target = sc.tangent_velocity.dot(tangent);
      e.tangent_row.target = target;
      e.tangent_row.target_without_bias = target;
      e.tangent_row.impulse = sc.warm_friction_impulse;
      e.tangent_row.impulse_sum = 0.0f;

      const float bounce = contact_bounces(sc.is_new, sc.restitution) ? 1.0f : 0.0f;
      ContactAnchor& anchor = a.anchors[k];
      anchor.tangent_velocity = sc.tangent_velocity;
      anchor.local_point1 = b1.state.position.inverse_transform_point(sc.point);
      anchor.local_point2 = b2.state.position.inverse_transform_point(sc.point);
      anchor.dist = sc.dist;
      // Bounce is fixed from the velocities at generation. If body 2 falls at 4 onto a resting
      // body 1, dir1 is (0, -1) and restitution is 0.5, the closing speed along dir1 is -4 and the
      // target -2, which is met when the bodies part at 2.
      anchor.normal_target_without_bias = (vel1 - vel2).dot(dir1) * sc.restitution * bounce;
    }

    if (count == 2) {
      const TwoBodyConstraintRow& n0 = c.elements[0].normal_row;
      const TwoBodyConstraintRow& n1 = c.elements[1].normal_row;
      // Coupling between the two points: a unit impulse at one changes the normal velocity at the
      // other by this much. It sums the same linear part as the diagonal with the products of each
      // body's two Jacobians.
      const float off = n0.angular_jacobian2 * n1.angular_jacobian2 + normal_linear +
                        n0.angular_jacobian1 * n1.angular_jacobian1;
      prepare_normal_block(n0.inv_projected_mass, n1.inv_projected_mass, off, contacts[first].dist,
                           contacts[first + 1].dist, c.elements[0].block_inverse, c.elements[1].block_inverse);
    }
  }
}

void TwoBodyConstraintAnchors::update(const IntegrationParameters& params, float solved_time, const Isometry& pose1,
                                      const Isometry& pose2, TwoBodyConstraint& constraint) const {
  const ContactSoftness soft =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio);
  SubstepLimits limits(params);
  update(params, solved_time, soft, limits, pose1, pose2, constraint);
}

// Call this once per substep, since each call adds the current impulses to the running sums.
// Directions, Jacobians and masses stay as generated; only targets, impulses and cfm_scale change.
void TwoBodyConstraintAnchors::update(const IntegrationParameters& params, float solved_time,
                                      const ContactSoftness& soft, SubstepLimits& substep_limits,
                                      const Isometry& pose1, const Isometry& pose2,
                                      TwoBodyConstraint& constraint) const {
  if (constraint.contact_count > 0) {
    const ContactLimits limits = substep_limits.get();
    const Vector2 dir1 = constraint.dir1;
    const Vector2 tangent = constraint.tangent();
    for (std::size_t k = 0; k < constraint.contact_count; ++k) {
      const ContactAnchor& a = anchors[k];
      TwoBodyConstraintElement& e = constraint.elements[k];
      // The surface's own tangent motion is added by hand because the pose does not contain it.
      // Both poses come from the solver, so neither body needs a velocity prediction.
      const Point2 q1 = pose1.transform_point(a.local_point1) + a.tangent_velocity * solved_time;
      const Point2 q2 = pose2.transform_point(a.local_point2);
      const Vector2 delta = q1 - q2;
      // The generated distance plus the anchors' relative motion along dir1 since then. The
      // contact is not detected again, so a body that turns or slides far from its generated pose
      // is followed only through these two fixed points.
      const float dist = a.dist + delta.dot(dir1);

      TwoBodyConstraintRow& n = e.normal_row;
      // While the points are apart, the target lets them approach by the remaining gap. For dist =
      // 0.02 and inv_h = 100 that is a closing speed of 2 before the row resists.
      n.target_without_bias = a.normal_target_without_bias + quillet2d::max_num(dist, 0.0f) * soft.inv_h;
      // The result lies between -vmax and 0, so the bias can only push the bodies apart and never
      // pull them together. With allowed = 0.01, k = 50 and vmax = 3, a dist of -0.11 asks for -5
      // and gets -3.
      const float bias = quillet2d::min_num(quillet2d::max_num((dist + limits.allowed) * soft.k, -limits.vmax), 0.0f);
      n.target = bias + n.target_without_bias;
      // The unscaled impulse is banked first; scaling it beforehand would make the step's reported
      // total too small whenever the factor is below 1.
      n.impulse_sum += n.impulse;
      n.impulse *= params.warm_start_factor;

      TwoBodyConstraintRow& t = e.tangent_row;
      t.impulse_sum += t.impulse;
      t.impulse *= params.warm_start_factor;
      t.target = delta.dot(tangent) * soft.inv_h + t.target_without_bias;
    }
  }
  constraint.cfm_scale = soft.cfm_scale;
}

void TwoBodyConstraint::warm_start(std::span<SolverVelocity> velocities) const { warm_start_rows(*this, velocities); }

namespace {

// The passes call these once per constraint; kept here, inline, so a pass is one loop without a call
// or a branch on the pass kind per constraint.
inline void solve_normal_rows(TwoBodyConstraint& c, std::span<SolverVelocity> velocities) {
  const uint8_t contact_count = c.contact_count;
  if (contact_count == 0) return;
  SolverVelocity v1 = velocities[c.vel_index1];
  SolverVelocity v2 = velocities[c.vel_index2];
  const Vector2 dir1 = c.dir1;
  const Vector2 im1_dir = c.im1_dir;
  const Vector2 im2_dir = c.im2_dir;
  if (contact_count == 2) {
    TwoBodyConstraintRow& n0 = c.elements[0].normal_row;
    TwoBodyConstraintRow& n1 = c.elements[1].normal_row;
    // The relative linear speed is common to both points, so only the angular parts differ. Both
    // errors must use the velocities from before this solve, because the pair of impulses is found
    // in one go.
    const float vn = (v1.linear - v2.linear).dot(dir1);
    const float err0 = n0.target + ((vn + n0.angular_jacobian1 * v1.angular) + n0.angular_jacobian2 * v2.angular);
    const float err1 = n1.target + ((vn + n1.angular_jacobian1 * v1.angular) + n1.angular_jacobian2 * v2.angular);
    const float l0 = n0.impulse;
    const float l1 = n1.impulse;
    const ImpulsePair next = solve_normal_block(l0, l1, err0, err1, c.elements[0].block_inverse,
                                                c.elements[1].block_inverse, n0.inv_projected_mass,
                                                n1.inv_projected_mass, c.cfm_scale);
    const float delta0 = next.first - l0;
    const float delta1 = next.second - l1;
    n0.impulse = next.first;
    n1.impulse = next.second;
    // Both deltas push along the same direction, so they are summed into one linear change. The
    // angular changes use each point's own Jacobian, as the arms differ.
    v1.linear += im1_dir * (delta0 + delta1);
    v2.linear -= im2_dir * (delta0 + delta1);
    v1.angular += delta1 * n1.angular_jacobian1 + n0.angular_jacobian1 * delta0;
    v2.angular += delta1 * n1.angular_jacobian2 + n0.angular_jacobian2 * delta0;
  } else if (contact_count == 1) {
    TwoBodyConstraintRow& n = c.elements[0].normal_row;
    const float vn = (v1.linear - v2.linear).dot(dir1);
    // A negative error means the bodies close faster than the target allows. In the case n = (0,
    // 1) with v1 at rest, v2 = (0, -1), no spin and a zero target, the error is -1.
    const float error = n.target + ((vn + n.angular_jacobian1 * v1.angular) + n.angular_jacobian2 * v2.angular);
    const float next = solve_normal_single(n.impulse, error, n.inv_projected_mass, c.cfm_scale);
    const float delta = next - n.impulse;
    n.impulse = next;
    v1.linear += im1_dir * delta;
    v2.linear -= im2_dir * delta;
    v1.angular += delta * n.angular_jacobian1;
    v2.angular += delta * n.angular_jacobian2;
  } else {
    return;
  }
  velocities[c.vel_index1] = v1;
  velocities[c.vel_index2] = v2;
}

inline void solve_tangent_rows(TwoBodyConstraint& c, std::span<SolverVelocity> velocities) {
  const std::size_t contact_count = c.contact_count;
  if (contact_count == 0) return;
  SolverVelocity v1 = velocities[c.vel_index1];
  SolverVelocity v2 = velocities[c.vel_index2];
  const Vector2 t = c.tangent();
  const Vector2 im1_t = c.im1_tangent;
  const Vector2 im2_t = c.im2_tangent;
  const float friction = c.friction;
  for (std::size_t k = 0; k < contact_count; ++k) {
    TwoBodyConstraintElement& e = c.elements[k];
    TwoBodyConstraintRow& tr = e.tangent_row;
    // Reads the normal impulse as it stands now, so running this before the normal rows would
    // bound friction by the warm-start value.
    const float limit = e.normal_row.impulse * friction;
    const float error =
        (((v1.linear.dot(t) + tr.angular_jacobian1 * v1.angular) - v2.linear.dot(t)) + tr.angular_jacobian2 * v2.angular) +
        tr.target;
    // The clamp works on the accumulated impulse, not on the change, so a later pass can take back
    // friction that an earlier one applied. With an impulse of 0.5, an error of 2 and a projected
    // mass of 0.25, the unclamped result is 0.
    const float next = clamp_friction(tr.impulse - error * tr.inv_projected_mass, limit);
    const float delta = next - tr.impulse;
    tr.impulse = next;
    v1.linear += im1_t * delta;
    v2.linear -= im2_t * delta;
    v1.angular += delta * tr.angular_jacobian1;
    v2.angular += delta * tr.angular_jacobian2;
  }
  velocities[c.vel_index1] = v1;
  velocities[c.vel_index2] = v2;
}

}  // namespace

void TwoBodyConstraint::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
  if (solve_normal) solve_normal_rows(*this, velocities);
  if (solve_friction) solve_tangent_rows(*this, velocities);
}

// Both spans run in parallel, and the stored velocity indices also pick the bodies' current poses.
// No update reads a solver velocity, so the warm starts of earlier constraints cannot alter later
// targets.
void update_rows(std::span<const TwoBodyConstraintAnchors> anchors, std::span<TwoBodyConstraint> constraints,
                 const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
                 SubstepLimits& limits, std::span<const SolverBodyState> bodies,
                 std::span<SolverVelocity> velocities, bool warm_start) {
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    TwoBodyConstraint& c = constraints[i];
    anchors[i].update(params, solved_time, soft, limits, bodies[c.vel_index1].position, bodies[c.vel_index2].position,
                      c);
    if (warm_start) warm_start_rows(c, velocities);
  }
}

// Constraints are solved in list order and each one sees the velocities left by those before it,
// so reordering the list changes the result.
void solve_normal_rows(std::span<TwoBodyConstraint> constraints, std::span<SolverVelocity> velocities,
                       bool remove_bias) {
  if (remove_bias) {
    for (TwoBodyConstraint& c : constraints) {
      c.remove_bias();
      solve_normal_rows(c, velocities);
    }
  } else {
    for (TwoBodyConstraint& c : constraints) solve_normal_rows(c, velocities);
  }
}

void solve_tangent_rows(std::span<TwoBodyConstraint> constraints, std::span<SolverVelocity> velocities) {
  for (TwoBodyConstraint& c : constraints) solve_tangent_rows(c, velocities);
}

// Resets the tangent rows as well, so friction after this no longer corrects drift. The next
// update restores the biased targets and the softened cfm_scale.
void TwoBodyConstraint::remove_bias() {
  cfm_scale = 1.0f;
  for (TwoBodyConstraintElement& e : elements) {
    e.normal_row.target = e.normal_row.target_without_bias;
    e.tangent_row.target = e.tangent_row.target_without_bias;
  }
}

void TwoBodyConstraint::write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const {
  quillet2d::ContactManifold& manifold = *manifolds[manifold_index];
  for (std::size_t k = 0; k < contact_count; ++k) {
    // The ids were taken from the solver contacts at generation, so the manifold's points must
    // keep their order until this runs. An id past the end stops here instead of writing outside
    // the array.
    if (contact_ids[k] >= manifold.points.size()) platform::fatal("Contact id beyond the manifold's points.");
    quillet2d::ContactData& data = manifold.points[contact_ids[k]].data;
    const TwoBodyConstraintElement& e = elements[k];
    // A later warm start needs one substep's worth of impulse, so the last value goes there
    // unsummed. The reported impulses cover the step: 0.5 at the end plus 1.5 banked gives 2.
    data.warm_normal_impulse = e.normal_row.impulse;
    data.warm_friction_impulse = e.tangent_row.impulse;
    data.normal_impulse = e.normal_row.impulse + e.normal_row.impulse_sum;
    data.friction_impulse = e.tangent_row.impulse + e.tangent_row.impulse_sum;
  }
}

}  // namespace tavorn2d::dynamics::solver
