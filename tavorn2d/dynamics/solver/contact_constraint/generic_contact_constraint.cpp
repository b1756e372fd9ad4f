// Generic contact constraints: generation from a manifold touching a multibody link, the per-substep
// update, warm start, the row-by-row projected Gauss-Seidel solve and the impulse write-back.
#include "tavorn2d/dynamics/solver/contact_constraint/generic_contact_constraint.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_anchor.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/one_body_constraint.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

// The cross product of a spin w with an arm d: a quarter turn of d scaled by w, so w = 2 and d =
// (1, 0) give (0, 2).
Vector2 angular_cross(float w, Vector2 d) { return {-w * d.y, w * d.x}; }
float cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// The arm is measured from the centre of mass, so com and p must be in the same frame; the
// generators pass world points.
Vector2 point_velocity(const BodyVelocity& v, Point2 com, Point2 p) { return v.linvel + angular_cross(v.angvel, p - com); }

// A contiguous slice of a buffer, checked so a broken offset stops the program instead of reading
// past the end.
std::span<const float> slice(std::span<const float> buffer, std::size_t start, std::size_t len) {
  if (start + len > buffer.size()) platform::fatal("Matrix slicing out of bounds.");
  return buffer.subspan(start, len);
}
std::span<float> slice(std::span<float> buffer, std::size_t start, std::size_t len) {
  if (start + len > buffer.size()) platform::fatal("Matrix slicing out of bounds.");
  return buffer.subspan(start, len);
}

// The length comes from a, so b must be at least as long. The callers cut both slices to the same
// degree-of-freedom count; an empty pair gives 0.
float dot(std::span<const float> a, std::span<const float> b) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
  return sum;
}

// v and w must have equal lengths. With w a weighted Jacobian row and d an impulse change, this is
// the velocity change of a whole multibody in joint space.
void add_scaled(std::span<float> v, std::span<const float> w, float d) {
  for (std::size_t k = 0; k < v.size(); ++k) v[k] += w[k] * d;
}

// The inverse mass a plain dynamic side adds to a row along `dir` with lever factor ii.
float plain_inverse_mass(Vector2 im, Vector2 dir, float ii) { return ii * ii + (im.x * dir.x * dir.x + im.y * dir.y * dir.y); }

// One side's share of a generic two-body row: where its Jacobian sits and how it moves.
struct RowSide {
  // Plain moves through a SolverVelocity, Link through a run of joint-space velocities, and
  // Immovable matches neither branch in row_velocity and apply_row, so it adds nothing and
  // receives nothing.
  enum class Kind : uint8_t { Plain, Link, Immovable } kind;
  std::size_t ndofs;
  // The meaning depends on kind: an index into the SolverVelocity list for Plain, the first joint
  // velocity of the multibody for Link. It is not read for Immovable.
  std::size_t solver_vel;
  Vector2 im;
};

// Decodes the side from generic_sides, where bit 0 stands for side 1 and bit 1 for side 2. A clear
// bit means a plain dynamic body. A set bit with a zero degree count means an immovable side,
// which is how generate marks a fixed or kinematic body.
RowSide row_side(const GenericTwoBodyConstraint& c, int side) {
  const bool generic = (c.generic_sides >> side) & 1;
  const std::size_t n = side == 0 ? c.ndofs1 : c.ndofs2;
  const std::size_t sv = side == 0 ? c.solver_vel1 : c.solver_vel2;
  const Vector2 im = side == 0 ? c.im1 : c.im2;
  if (!generic) return {RowSide::Kind::Plain, 0, sv, im};
  return {n > 0 ? RowSide::Kind::Link : RowSide::Kind::Immovable, n, sv, im};
}

// The relative velocity along one row: side 1 along dir, side 2 along -dir.
float row_velocity(const RowSide& s1, const RowSide& s2, std::size_t j, Vector2 dir, const GenericContactRow& row,
                   std::span<const SolverVelocity> velocities, std::span<const float> generic,
                   std::span<const float> jacobians) {
  float dvel = 0.0f;
  if (s1.kind == RowSide::Kind::Plain) {
    const SolverVelocity& v = velocities[s1.solver_vel];
    // ii_torque already holds the lever arm times the square root of the inverse inertia, so the
    // solver's angular velocity must be kept divided by that same root for this product to be the
    // real angular share.
    dvel += v.linear.dot(dir) + v.angular * row.ii_torque1;
  } else if (s1.kind == RowSide::Kind::Link) {
    dvel += dot(slice(jacobians, j, s1.ndofs), slice(generic, s1.solver_vel, s1.ndofs));
  }
  // Side 1 takes two blocks of ndofs1 floats, the Jacobian and then its weighted copy, so side 2
  // starts after both. With 3 degrees of freedom on side 1, side 2 begins at j + 6; a side without
  // a link takes no room and j2 equals j.
  const std::size_t j2 = j + 2 * s1.ndofs;
  if (s2.kind == RowSide::Kind::Plain) {
    const SolverVelocity& v = velocities[s2.solver_vel];
    dvel += v.linear.dot(-dir) + v.angular * row.ii_torque2;
  } else if (s2.kind == RowSide::Kind::Link) {
    dvel += dot(slice(jacobians, j2, s2.ndofs), slice(generic, s2.solver_vel, s2.ndofs));
  }
  return dvel;
}

// The counterpart of row_velocity, with the same signs and offsets: side 1 is pushed along dir and
// side 2 along -dir. Here delta is a change of impulse, so a caller must pass the difference from
// what was already applied, or the full impulse when nothing has been applied yet.
void apply_row(const RowSide& s1, const RowSide& s2, std::size_t j, Vector2 dir, const GenericContactRow& row,
               float delta, std::span<SolverVelocity> velocities, std::span<float> generic,
               std::span<const float> jacobians) {
  if (s1.kind == RowSide::Kind::Plain) {
    SolverVelocity& v = velocities[s1.solver_vel];
    v.linear += s1.im.component_mul(dir) * delta;
    v.angular += row.ii_torque1 * delta;
  } else if (s1.kind == RowSide::Kind::Link) {
    // The weighted block, ndofs1 floats after the plain one, turns an impulse straight into joint
    // velocity changes; the plain block serves for measuring in row_velocity.
    add_scaled(slice(generic, s1.solver_vel, s1.ndofs), slice(jacobians, j + s1.ndofs, s1.ndofs), delta);
  }
  const std::size_t j2 = j + 2 * s1.ndofs;
  if (s2.kind == RowSide::Kind::Plain) {
    SolverVelocity& v = velocities[s2.solver_vel];
    v.linear += s2.im.component_mul(-dir) * delta;
    v.angular += row.ii_torque2 * delta;
  } else if (s2.kind == RowSide::Kind::Link) {
    add_scaled(slice(generic, s2.solver_vel, s2.ndofs), slice(jacobians, j2 + s2.ndofs, s2.ndofs), delta);
  }
}

// Solves one row for its new total impulse, not for an increment. With impulse 1, dvel -2, rhs 0
// and inv_eff_mass 0.5 the candidate is 2; with dvel 4 it would be -1 and becomes 0, since a
// contact may push but not pull. Clamping the total lets a later pass take back impulse given
// earlier. A cfm_factor below 1 softens the result.
float normal_impulse(const GenericContactRow& row, float dvel, float cfm_factor) {
  const float candidate = row.impulse - (dvel + row.rhs) * row.inv_eff_mass;
  return cfm_factor * (candidate > 0.0f ? candidate : 0.0f);
}

// Same step as the normal row but without the softness factor, and held by the friction bound
// instead of by zero.
float tangent_impulse(const GenericContactRow& row, float dvel, float bound) {
  return clamp_friction(row.impulse - (dvel + row.rhs) * row.inv_eff_mass, bound);
}

// The normal and tangent rows' new targets for a substep, with the warm-start scaling.
void update_rows(const IntegrationParameters& params, float solved_time, const Isometry& pose1, const Isometry& pose2,
                 Vector2 dir, const GenericContactAnchor& a, GenericContactElement& e) {
  const ContactSoftness soft =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio);
  const ContactLimits limits = contact_limits(params.length_unit, params.allowed_penetration, params.max_correction_speed);
  // Both anchors came from the same world point, so at the starting poses delta is zero and dist
  // equals the stored distance. Later, delta measures how far the bodies have moved relative to
  // each other since generation. The surface velocity shifts the first anchor as if its material
  // had travelled for solved_time.
  const Point2 q1 = pose1.transform_point(a.local_p1) + a.tangent_velocity * solved_time;
  const Point2 q2 = pose2.transform_point(a.local_p2);
  const Vector2 delta = q1 - q2;
  const float dist = a.dist + delta.dot(dir);

  GenericContactRow& n = e.normal_part;
  // A positive gap raises rhs, which lets the bodies close that gap within the step before the row
  // pushes. With a gap of 0.02 and inv_h 100 this adds 2, so an approach of dvel = -1.5 leaves 0.5
  // and a row with no impulse stays at zero.
  n.rhs_without_bias = a.normal_velocity + quillet2d::max_num(dist, 0.0f) * soft.inv_h;
  // Penetration deeper than the allowance gives a negative bias, which raises the impulse and
  // drives the bodies apart, at most at vmax. With allowed 0.01, k 20 and vmax 0.3, a dist of
  // -0.03 gives -0.4, cut to -0.3; a dist of -0.005 gives 0.1, cut to 0.
  const float bias = quillet2d::min_num(quillet2d::max_num((dist + limits.allowed) * soft.k, -limits.vmax), 0.0f);
  n.rhs = bias + n.rhs_without_bias;
  // The total must take the impulse before the next line scales it. write_back later adds the
  // current impulse on top, so doing this after the scaling would lose the part that the
  // warm-start factor removes.
  n.impulse_total += n.impulse;
  n.impulse *= params.warm_start_factor;

  GenericContactRow& t = e.tangent_part;
  t.impulse_total += t.impulse;
  t.impulse *= params.warm_start_factor;
  // The drift along the tangent becomes a speed that pulls the anchors back together. It is added
  // to the fixed rhs_without_bias and not to the previous rhs, so drift from earlier substeps is
  // not counted twice.
  t.rhs = delta.dot(Vector2{-dir.y, dir.x}) * soft.inv_h + t.rhs_without_bias;
}

// Shared by both generic kinds. The contact ids lead from the constraint's slots back to the
// manifold's own points, so the point list must still have the order it had at generation; an id
// or manifold index out of range stops the program.
void write_back(std::span<quillet2d::ContactManifold* const> manifolds, std::size_t manifold_id,
                const uint8_t (&contact_ids)[2], uint8_t count, const GenericContactElement (&elements)[2]) {
  if (manifold_id >= manifolds.size()) platform::fatal("index out of bounds: manifold index beyond the manifold list");
  quillet2d::ContactManifold& manifold = *manifolds[manifold_id];
  for (std::size_t k = 0; k < count; ++k) {
    if (contact_ids[k] >= manifold.points.size()) platform::fatal("Contact id beyond the manifold's points.");
    quillet2d::ContactData& data = manifold.points[contact_ids[k]].data;
    const GenericContactElement& e = elements[k];
    // The warm values hold the latest impulse alone, while the two fields below hold it together
    // with the total gathered by update_rows. Keep the two apart: the total would be far too large
    // as a starting guess.
    data.warm_normal_impulse = e.normal_part.impulse;
    data.warm_friction_impulse = e.tangent_part.impulse;
    data.normal_impulse = e.normal_part.impulse + e.normal_part.impulse_total;
    data.friction_impulse = e.tangent_part.impulse + e.tangent_part.impulse_total;
  }
}

// With the factor at 1 and the bias gone, the next normal solve is rigid and no longer corrects
// depth. Both slots are reset even when one is in use, because the solve loops stop at
// num_contacts. The next update writes both targets and the factor again.
void remove_bias_of(GenericContactElement (&elements)[2], float& cfm_factor) {
  cfm_factor = 1.0f;
  for (GenericContactElement& e : elements) {
    e.normal_part.rhs = e.normal_part.rhs_without_bias;
    e.tangent_part.rhs = e.tangent_part.rhs_without_bias;
  }
}

// A side's share of a row's inverse mass, writing a link's Jacobian rows at the cursor.
float side_inverse_mass(const GenericContactSide& side, Vector2 dir, float gcross, float ii,
                        std::vector<float>& jacobians, std::size_t& cursor) {
  // The link test must come first, because a link side is also dynamic and would otherwise be
  // treated as a free body. The call order of this function fixes the buffer layout: the readers
  // expect two blocks of ndofs floats for a link and none for other sides.
  if (side.multibody != nullptr) return side.multibody->fill_jacobians(side.link, dir, gcross, cursor, jacobians).first;
  if (side.dynamic) return plain_inverse_mass(side.body->state.effective_inverse_mass, dir, ii);
  return 0.0f;
}

// Decides once, at generation, where update will look for the side's pose: in the multibody for a
// link, in the island's solver states for a free dynamic body, and in a stored copy for an
// immovable side, which has no entry that the solver moves.
GenericPoseSource pose_source(const GenericContactSide& side) {
  GenericPoseSource s;
  if (side.multibody != nullptr) {
    s.kind = GenericPoseSource::Kind::Link;
    s.multibody = side.multibody_index;
    s.link = side.link;
  } else if (side.dynamic) {
    s.kind = GenericPoseSource::Kind::Solver;
    s.solver_index = side.body->solver_index;
  } else {
    s.kind = GenericPoseSource::Kind::Static;
    s.pose = side.body != nullptr ? side.body->state.position : Isometry::identity();
  }
  return s;
}

// Link and solver poses are looked up again on each call, so they must already be at the current
// substep. A static source returns the pose stored at generation.
Isometry current_pose(const GenericPoseSource& s, std::span<const SolverBodyState> bodies,
                      const MultibodyJointSet& multibodies) {
  switch (s.kind) {
    case GenericPoseSource::Kind::Solver:
      if (s.solver_index >= bodies.size()) platform::fatal("index out of bounds: solver body beyond the island");
      return bodies[s.solver_index].position;
    case GenericPoseSource::Kind::Link:
      return multibodies[s.multibody].link(s.link).world_pose;
    case GenericPoseSource::Kind::Static:
      break;
  }
  return s.pose;
}

}  // namespace

// Fills one constraint and one builder for each pair of contacts, so 3 contacts give two slots,
// the second with a single contact. The constraint holds what the velocity passes need; the
// builder keeps the anchors and pose sources from which update derives new targets in each
// substep.
void GenericTwoBodyConstraintBuilder::generate(std::size_t manifold_id, const quillet2d::ContactManifold& manifold,
                                               const GenericContactSide& side1, const GenericContactSide& side2,
                                               std::span<GenericTwoBodyConstraintBuilder> builders,
                                               std::span<GenericTwoBodyConstraint> constraints,
                                               std::vector<float>& jacobians, std::size_t& cursor) {
  const auto& data = manifold.data;
  if (side1.body == nullptr || side2.body == nullptr || !data.body1 || !data.body2) {
    platform::fatal("internal error: a generic two-body contact needs both bodies");
  }
  const ContactBody& b1 = *side1.body;
  const ContactBody& b2 = *side2.body;
  const std::size_t ndofs1 = side1.multibody != nullptr ? side1.multibody->ndofs : 0;
  const std::size_t ndofs2 = side2.multibody != nullptr ? side2.multibody->ndofs : 0;
  // The row direction runs against the manifold normal, and the tangent is that direction turned
  // by a quarter: normal (0, 1) gives dir1 (0, -1) and t1 (1, 0). The same turn is written out in
  // update_rows, so the two must change together.
  const Vector2 dir1 = -data.normal;
  const Vector2 t1{-dir1.y, dir1.x};
  // A link's mass is already inside its weighted Jacobian, and an immovable side has none, so the
  // linear inverse mass is kept for free bodies and is zero otherwise.
  const Vector2 im1 = side1.dynamic && side1.multibody == nullptr ? b1.state.effective_inverse_mass : Vector2{};
  const Vector2 im2 = side2.dynamic && side2.multibody == nullptr ? b2.state.effective_inverse_mass : Vector2{};
  const float s1 = side1.dynamic ? b1.state.inverse_inertia_sqrt : 0.0f;
  const float s2 = side2.dynamic ? b2.state.inverse_inertia_sqrt : 0.0f;

  const auto& contacts = data.solver_contacts;
  const std::size_t chunks = constraint_count_for(contacts.size());
  if (builders.size() < chunks || constraints.size() < chunks) platform::fatal("Contact constraint slots overflow.");
  // Four blocks per contact and link side: the normal and the tangent row, each with its Jacobian
  // and weighted copy. With 3 degrees of freedom in all and 2 contacts that is 24 floats.
  ensure_jacobian_room(jacobians, cursor, (ndofs1 + ndofs2) * 4 * contacts.size());

  for (std::size_t l = 0; l < chunks; ++l) {
    GenericTwoBodyConstraint& c = constraints[l];
    GenericTwoBodyConstraintBuilder& b = builders[l];
    const std::size_t first = 2 * l;
    const std::size_t count = contacts.size() - first < 2 ? contacts.size() - first : 2;
    // The slots are reused between steps and resizing keeps old elements, so the reset is needed
    // to clear the impulse totals and an unused second contact.
    c = GenericTwoBodyConstraint{};
    c.dir1 = dir1;
    c.im1 = im1;
    c.im2 = im2;
    c.solver_vel1 = side1.multibody != nullptr ? side1.multibody->solver_index : side1.dynamic ? b1.solver_index : 0;
    c.solver_vel2 = side2.multibody != nullptr ? side2.multibody->solver_index : side2.dynamic ? b2.solver_index : 0;
    c.manifold_id = manifold_id;
    c.num_contacts = static_cast<uint8_t>(count);
    // Must be taken before the contact loop, since the fills below move the cursor on. The passes
    // find a contact's rows by offset from this start.
    c.jacobian_start = cursor;
    c.ndofs1 = ndofs1;
    c.ndofs2 = ndofs2;
    // An immovable side is flagged as generic too, with a degree count of zero. Without the flag
    // row_side would take it for a plain body and use the placeholder index 0, which may be some
    // other body's velocity.
    c.generic_sides = static_cast<uint8_t>((side1.multibody != nullptr || !side1.dynamic ? 1 : 0) |
                                           (side2.multibody != nullptr || !side2.dynamic ? 2 : 0));
    b.body1 = RigidBodyHandle{*data.body1};
    b.body2 = RigidBodyHandle{*data.body2};
    b.summed_thickness = b1.state.ccd_thickness + b2.state.ccd_thickness;
    b.source1 = pose_source(side1);
    b.source2 = pose_source(side2);

    for (std::size_t k = 0; k < count; ++k) {
      const quillet2d::SolverContact& sc = contacts[first + k];
      const Vector2 r1 = sc.point - b1.state.world_com;
      const Vector2 r2 = sc.point - b2.state.world_com;
      GenericContactElement& e = c.elements[k];

      GenericContactRow& n = e.normal_part;
      const float gn1 = cross(r1, dir1);
      const float gn2 = cross(r2, -dir1);
      n.ii_torque1 = s1 * gn1;
      n.ii_torque2 = s2 * gn2;
      // The four calls per contact must stay in this order, normal side 1, normal side 2, tangent
      // side 1, tangent side 2, because warm_start and solve compute their offsets from it.
      const float mn1 = side_inverse_mass(side1, dir1, gn1, n.ii_torque1, jacobians, cursor);
      const float mn2 = side_inverse_mass(side2, -dir1, gn2, n.ii_torque2, jacobians, cursor);
      n.inv_eff_mass = inv(mn1 + mn2);
      // The carried impulse is only a starting guess; it reaches the velocities when warm_start
      // runs, after update has scaled it.
      n.impulse = sc.warm_normal_impulse;

      GenericContactRow& t = e.tangent_part;
      const float gt1 = cross(r1, t1);
      const float gt2 = cross(r2, -t1);
      t.ii_torque1 = s1 * gt1;
      t.ii_torque2 = s2 * gt2;
      const float mt1 = side_inverse_mass(side1, t1, gt1, t.ii_torque1, jacobians, cursor);
      const float mt2 = side_inverse_mass(side2, -t1, gt2, t.ii_torque2, jacobians, cursor);
      t.inv_eff_mass = inv(mt1 + mt2);
      t.rhs = sc.tangent_velocity.dot(t1);
      t.rhs_without_bias = t.rhs;
      t.impulse = sc.warm_friction_impulse;

      const float bounce = contact_bounces(sc.is_new, sc.restitution) ? 1.0f : 0.0f;
      const Vector2 v1 = point_velocity(b1.velocity, b1.state.world_com, sc.point);
      const Vector2 v2 = point_velocity(b2.velocity, b2.state.world_com, sc.point);
      GenericContactAnchor& a = b.anchors[k];
      a.tangent_velocity = sc.tangent_velocity;
      a.local_p1 = b1.state.position.inverse_transform_point(sc.point);
      a.local_p2 = b2.state.position.inverse_transform_point(sc.point);
      a.dist = sc.dist;
      // With bounce on, this is the restitution times the starting row velocity, which is negative
      // on approach. An approach of -4 with restitution 0.5 stores -2, and the solve then aims for
      // a row velocity of +2, half the speed in the other direction. Without bounce it is 0.
      a.normal_velocity = bounce * sc.restitution * (v1 - v2).dot(dir1);
      // The constraint has one friction coefficient for its whole pair, not one per contact.
      c.limit = sc.friction;
      c.contact_ids[k] = sc.contact_id;
    }
  }
}

// Must run before the velocity passes of a substep: it renews both rows' targets and also puts
// back the bias and the softness factor that remove_bias took away. The builder itself stays
// unchanged.
void GenericTwoBodyConstraintBuilder::update(const IntegrationParameters& params, float solved_time,
                                             std::span<const SolverBodyState> bodies,
                                             const MultibodyJointSet& multibodies,
                                             GenericTwoBodyConstraint& constraint) const {
  const Isometry pose1 = current_pose(source1, bodies, multibodies);
  const Isometry pose2 = current_pose(source2, bodies, multibodies);
  for (std::size_t k = 0; k < constraint.num_contacts; ++k) {
    update_rows(params, solved_time, pose1, pose2, constraint.dir1, anchors[k], constraint.elements[k]);
  }
  constraint.cfm_factor =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio).cfm_scale;
}

// The velocities do not yet contain these impulses, so each is applied in full rather than as a
// difference. Running it twice after one update would apply them twice.
void GenericTwoBodyConstraint::warm_start(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
                                          std::span<const float> jacobians) const {
  const RowSide s1 = row_side(*this, 0);
  const RowSide s2 = row_side(*this, 1);
  // One row spans the plain and weighted blocks of both sides, and a contact has two rows. With
  // ndofs1 = 3 and ndofs2 = 0 a row is 6 floats, so contact 1 has its normal row at jacobian_start
  // + 12 and its tangent row at + 18.
  const std::size_t row_len = 2 * (ndofs1 + ndofs2);
  for (std::size_t k = 0; k < num_contacts; ++k) {
    const std::size_t j = jacobian_start + 2 * k * row_len;
    const GenericContactElement& e = elements[k];
    apply_row(s1, s2, j, dir1, e.normal_part, e.normal_part.impulse, velocities, generic_velocities, jacobians);
    apply_row(s1, s2, j + row_len, tangent(), e.tangent_part, e.tangent_part.impulse, velocities, generic_velocities,
              jacobians);
  }
}

// Goes through the contacts one at a time and applies each impulse change at once, so the next row
// already sees the corrected velocities. The two flags let the caller run the normal and friction
// rows as separate passes.
void GenericTwoBodyConstraint::solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
                                     std::span<const float> jacobians, bool solve_normal, bool solve_friction) {
  const RowSide s1 = row_side(*this, 0);
  const RowSide s2 = row_side(*this, 1);
  const std::size_t row_len = 2 * (ndofs1 + ndofs2);
  if (solve_normal) {
    for (std::size_t k = 0; k < num_contacts; ++k) {
      const std::size_t j = jacobian_start + 2 * k * row_len;
      GenericContactRow& n = elements[k].normal_part;
      const float dvel = row_velocity(s1, s2, j, dir1, n, velocities, generic_velocities, jacobians);
      const float next = normal_impulse(n, dvel, cfm_factor);
      // The velocities already hold the old impulse, so only the difference is applied; applying
      // next itself would count the earlier part again.
      const float delta = next - n.impulse;
      n.impulse = next;
      apply_row(s1, s2, j, dir1, n, delta, velocities, generic_velocities, jacobians);
    }
  }
  if (solve_friction) {
    const Vector2 t = tangent();
    for (std::size_t k = 0; k < num_contacts; ++k) {
      const std::size_t j = jacobian_start + 2 * k * row_len + row_len;
      GenericContactElement& e = elements[k];
      GenericContactRow& tr = e.tangent_part;
      const float dvel = row_velocity(s1, s2, j, t, tr, velocities, generic_velocities, jacobians);
      // The friction bound follows the current normal impulse, which is why the normal rows come
      // first when both are solved in one call. With limit 0.5 and a normal impulse of 4 the bound
      // is 2; a contact that has let go has a bound of 0.
      const float next = tangent_impulse(tr, dvel, limit * e.normal_part.impulse);
      const float delta = next - tr.impulse;
      tr.impulse = next;
      apply_row(s1, s2, j, t, tr, delta, velocities, generic_velocities, jacobians);
    }
  }
}

void GenericTwoBodyConstraint::remove_bias() { remove_bias_of(elements, cfm_factor); }

void GenericTwoBodyConstraint::write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const {
  write_back(manifolds, manifold_id, contact_ids, num_contacts, elements);
}

// Here one side is solved, and it has to be a multibody link. The other side's motion is treated
// as given: its velocity goes into the targets instead of being read from the solver, so the rows
// hold Jacobians for the solved link alone.
void GenericOneBodyConstraintBuilder::generate(std::size_t manifold_id, const quillet2d::ContactManifold& manifold,
                                               const GenericContactSide& manifold_side1,
                                               const GenericContactSide& manifold_side2,
                                               std::span<GenericOneBodyConstraintBuilder> builders,
                                               std::span<GenericOneBodyConstraint> constraints,
                                               std::vector<float>& jacobians, std::size_t& cursor) {
  const auto& data = manifold.data;
  // A negative dominance makes the manifold's first body the solved one. The roles, the normal and
  // the sign of the surface velocity then swap together, so that dir still points from the solved
  // body towards the unsolved one and the rest of the code needs no second case.
  const bool flipped = data.relative_dominance < 0;
  const GenericContactSide& unsolved = flipped ? manifold_side2 : manifold_side1;
  const GenericContactSide& solved = flipped ? manifold_side1 : manifold_side2;
  if (solved.body == nullptr || solved.multibody == nullptr) {
    platform::fatal("internal error: a generic one-body contact must move a multibody link");
  }
  const Vector2 dir = flipped ? data.normal : -data.normal;
  const float sign = flipped ? -1.0f : 1.0f;
  const Vector2 t{-dir.y, dir.x};
  // The solved link takes the second side's role, so its tangent row runs along the opposite of t,
  // just as its normal row runs along -dir.
  const Vector2 t_row{dir.y, -dir.x};
  // A missing unsolved body is replaced by a default state and velocity, so the formulas below
  // need no null checks.
  const SolverBodyState body1 = unsolved.body != nullptr ? unsolved.body->state : SolverBodyState{};
  const BodyVelocity velocity1 = unsolved.body != nullptr ? unsolved.body->velocity : BodyVelocity{};
  const ContactBody& b2 = *solved.body;
  const Multibody& mb = *solved.multibody;

  const auto& contacts = data.solver_contacts;
  const std::size_t chunks = constraint_count_for(contacts.size());
  if (builders.size() < chunks || constraints.size() < chunks) platform::fatal("Contact constraint slots overflow.");
  ensure_jacobian_room(jacobians, cursor, mb.ndofs * 4 * contacts.size());

  for (std::size_t l = 0; l < chunks; ++l) {
    GenericOneBodyConstraint& c = constraints[l];
    GenericOneBodyConstraintBuilder& b = builders[l];
    const std::size_t first = 2 * l;
    const std::size_t count = contacts.size() - first < 2 ? contacts.size() - first : 2;
    c = GenericOneBodyConstraint{};
    c.dir = dir;
    c.im = b2.state.effective_inverse_mass;
    c.solver_vel = mb.solver_index;
    c.manifold_id = manifold_id;
    c.num_contacts = static_cast<uint8_t>(count);
    c.jacobian_start = cursor;
    c.ndofs = mb.ndofs;
    b.body1 = body1;
    b.velocity1 = velocity1;
    b.multibody = solved.multibody_index;
    b.link = solved.link;
    b.ccd_thickness = b2.state.ccd_thickness;

    for (std::size_t k = 0; k < count; ++k) {
      const quillet2d::SolverContact& sc = contacts[first + k];
      const Vector2 r2 = sc.point - b2.state.world_com;
      const Vector2 v1 = point_velocity(velocity1, body1.world_com, sc.point);
      const Vector2 v2 = point_velocity(b2.velocity, b2.state.world_com, sc.point);
      GenericContactElement& e = c.elements[k];

      GenericContactRow& n = e.normal_part;
      // The normal row is written before the tangent row; the fixed offsets in warm_start and
      // solve depend on it. The unsolved side adds no inverse mass.
      n.inv_eff_mass = inv(mb.fill_jacobians(solved.link, -dir, cross(r2, -dir), cursor, jacobians).first);

      GenericContactRow& tr = e.tangent_part;
      tr.inv_eff_mass = inv(mb.fill_jacobians(solved.link, t_row, cross(r2, t_row), cursor, jacobians).first);
      // The link's row measures its motion along -t, so adding the unsolved side's point velocity
      // along t turns the sum into the relative sliding speed that friction works against.
      tr.rhs = (sc.tangent_velocity * sign + v1).dot(t);
      tr.rhs_without_bias = tr.rhs;

      const float bounce = contact_bounces(sc.is_new, sc.restitution) ? 1.0f : 0.0f;
      GenericContactAnchor& a = b.anchors[k];
      a.tangent_velocity = sc.tangent_velocity * sign;
      a.local_p1 = body1.position.inverse_transform_point(sc.point);
      a.local_p2 = b2.state.position.inverse_transform_point(sc.point);
      a.dist = sc.dist;
      // The first term carries the unsolved side's own motion. If it approaches at v1.dot(dir) =
      // -3 and the link is at rest, the solve pushes the link away at 3; with bounce and
      // restitution 0.5 the sum is -4.5 and the link leaves at 4.5.
      a.normal_velocity = v1.dot(dir) + bounce * sc.restitution * (v1 - v2).dot(dir);
      c.limit = sc.friction;
      c.contact_ids[k] = sc.contact_id;
    }
  }
}

void GenericOneBodyConstraintBuilder::update(const IntegrationParameters& params, float solved_time,
                                             const MultibodyJointSet& multibodies,
                                             GenericOneBodyConstraint& constraint) const {
  // An immovable side with a velocity (a kinematic body) is predicted to the current substep.
  const Isometry pose1 = velocity1.integrate(solved_time, body1.position, body1.local_com);
  // The link pose is read from the multibody again for each substep, unlike pose1, which is
  // predicted from the stored starting state. The multibody must therefore have its link poses up
  // to date before this call.
  const Isometry pose2 = multibodies[multibody].link(link).world_pose;
  for (std::size_t k = 0; k < constraint.num_contacts; ++k) {
    update_rows(params, solved_time, pose1, pose2, constraint.dir, anchors[k], constraint.elements[k]);
  }
  constraint.cfm_factor =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio).cfm_scale;
}

// Each contact has four blocks of n floats: normal Jacobian, its weighted copy, tangent Jacobian,
// its weighted copy. The odd blocks are the ones applied here. With n = 3, contact 1 has its
// weighted normal row at offset 15 and its weighted tangent row at 21.
void GenericOneBodyConstraint::warm_start(std::span<float> generic_velocities, std::span<const float> jacobians) const {
  const std::size_t n = ndofs;
  std::span<float> v = slice(generic_velocities, solver_vel, n);
  for (std::size_t k = 0; k < num_contacts; ++k) {
    add_scaled(v, slice(jacobians, jacobian_start + (4 * k + 1) * n, n), elements[k].normal_part.impulse);
  }
  for (std::size_t k = 0; k < num_contacts; ++k) {
    add_scaled(v, slice(jacobians, jacobian_start + (4 * k + 3) * n, n), elements[k].tangent_part.impulse);
  }
}

// Works as the two-body solve does, but on the joint velocities of a single multibody, so one
// slice v serves for both measuring and applying. Changes made by one contact are seen by the next
// through that slice.
void GenericOneBodyConstraint::solve(std::span<float> generic_velocities, std::span<const float> jacobians,
                                     bool solve_normal, bool solve_friction) {
  const std::size_t n = ndofs;
  std::span<float> v = slice(generic_velocities, solver_vel, n);
  if (solve_normal) {
    for (std::size_t k = 0; k < num_contacts; ++k) {
      GenericContactRow& row = elements[k].normal_part;
      const std::size_t j = jacobian_start + 4 * k * n;
      const float next = normal_impulse(row, dot(slice(jacobians, j, n), v), cfm_factor);
      const float delta = next - row.impulse;
      row.impulse = next;
      add_scaled(v, slice(jacobians, j + n, n), delta);
    }
  }
  if (solve_friction) {
    for (std::size_t k = 0; k < num_contacts; ++k) {
      GenericContactRow& row = elements[k].tangent_part;
      const std::size_t j = jacobian_start + (4 * k + 2) * n;
      // Reads the normal impulse as it stands now, including any change made by the normal loop
      // above in the same call.
      const float next = tangent_impulse(row, dot(slice(jacobians, j, n), v), limit * elements[k].normal_part.impulse);
      const float delta = next - row.impulse;
      row.impulse = next;
      add_scaled(v, slice(jacobians, j + n, n), delta);
    }
  }
}

void GenericOneBodyConstraint::remove_bias() { remove_bias_of(elements, cfm_factor); }

void GenericOneBodyConstraint::write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const {
  write_back(manifolds, manifold_id, contact_ids, num_contacts, elements);
}

}  // namespace tavorn2d::dynamics::solver
