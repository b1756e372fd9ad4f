// Multibody dynamics in joint space: link body velocities, the impulse and acceleration mass
// matrices (the latter with a semi-implicit Coriolis term), their LU factorisations over the solved
// degrees of freedom, joint accelerations, constraint rows and integration.
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/multibody.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics {

using quillet2d::Rotation;
using quillet2d::Vector2;
using solver::inv;

namespace {

// Turns v a quarter turn counterclockwise and scales it by w: w = 2 and v = (1, 0) give (0, 2).
Vector2 cross(float w, Vector2 v) { return {-w * v.y, w * v.x}; }

struct LinkMass {
  Vector2 m;
  float inertia = 0.0f;
};

// The inverse mass is held per axis, so x and y may differ. The inertia is held as the square root
// of its inverse: 0.5 there gives s = 2 and an inertia of 4.
LinkMass link_mass(const PhysicsBody& body) {
  const float s = inv(body.world_inv_inertia_sqrt);
  return {Vector2{inv(body.effective_inv_mass.x), inv(body.effective_inv_mass.y)}, s * s};
}

// out += aᵀ · b for two 3 x n matrices (rows summed in order 0, 1, 2).
void add_at_b(DMatrix& out, const DMatrix& a, const DMatrix& b, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      out(r, c) += (a(0, r) * b(0, c) + a(1, r) * b(1, c)) + a(2, r) * b(2, c);
    }
  }
}

}  // namespace

void Multibody::update_dynamics(float dt, RigidBodySet& bodies) {
  if (links.empty()) return;

  {
    MultibodyLink& root = links[0];
    const std::array<float, 3> u =
        root.joint.unpack_velocity(std::span<const float>(velocities).subspan(root.assembly_id));
    root.joint_velocity = LinkVelocity{Vector2{u[0], u[1]}, u[2]};
    // A root that is not dynamic has a fixed joint and no velocity of its own here; writing that zero
    // into a kinematic body would stop it, so only a dynamic root takes its joint's velocity.
    PhysicsBody& body = bodies[root.rigid_body];
    if (body.is_dynamic()) {
      body.velocity.linvel = Vector2{u[0], u[1]};
      body.velocity.angvel = u[2];
    }
  }
  for (std::size_t i = 1; i < links.size(); ++i) {
    MultibodyLink& link = links[i];
    if (link.parent_index >= i) platform::fatal("internal error: a link's parent comes after it");
    const MultibodyLink& parent = links[link.parent_index];
    const std::array<float, 3> u =
        link.joint.unpack_velocity(std::span<const float>(velocities).subspan(link.assembly_id));
    const Rotation r = parent.world_pose.rotation * link.joint.data.local_frame1.rotation;
    link.joint_velocity = LinkVelocity{r * Vector2{u[0], u[1]}, u[2]};
    const PhysicsBody& parent_body = bodies[parent.rigid_body];
    const Vector2 vp = parent_body.velocity.linvel;
    const float wp = parent_body.velocity.angvel;
    const Vector2 cp = parent_body.world_com;
    PhysicsBody& body = bodies[link.rigid_body];
    // The parent's spin acts over the whole distance between the two centres of mass, the joint's
    // own spin only over anchor_to_com. The parent's velocity is read from its body, so the motion
    // of a kinematic root also reaches its children.
    body.velocity.linvel = ((vp + cross(wp, body.world_com - cp)) + link.joint_velocity.linear) +
                           cross(u[2], link.anchor_to_com);
    body.velocity.angvel = wp + u[2];
  }

  // This return comes after the loop above so that a tree with no degrees of freedom still gets
  // its link velocities.
  if (ndofs == 0) return;

  if (mass_matrix.rows() != ndofs || mass_matrix.cols() != ndofs) {
    mass_matrix.reset(ndofs, ndofs);
    acc_mass_matrix.reset(ndofs, ndofs);
  } else {
    mass_matrix.fill_zero();
    acc_mass_matrix.fill_zero();
  }
  solved_dofs.clear();
  const bool resize_coriolis = coriolis_lin.size() != links.size() || coriolis_dt_impulse.cols() != ndofs;
  if (resize_coriolis) {
    coriolis_lin.assign(links.size(), DMatrix(2, ndofs));
    coriolis_ang.assign(links.size(), DMatrix(1, ndofs));
    coriolis_dt_impulse.reset(SPATIAL_DIM, ndofs);
  }

  DMatrix weighted(SPATIAL_DIM, ndofs);
  std::size_t a = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const MultibodyLink& link = links[i];
    if (link.assembly_id != a) platform::fatal("internal error: broken assembly id sequence");
    const std::size_t dofs = link.joint.ndofs();
    a += dofs;

    if (link.joint.kinematic) {
      // Degrees before the first kinematic one are already in place, so only later ones are listed
      // in kept. With joints of 3, 1 and 1 degrees and the middle one kinematic, first_removed is
      // 3, kept is {4} and 4 of the 5 are solved.
      if (!solved_dofs.first_removed && dofs != 0) solved_dofs.first_removed = link.assembly_id;
    } else if (solved_dofs.first_removed) {
      for (std::size_t d = 0; d < dofs; ++d) solved_dofs.kept.push_back(link.assembly_id + d);
    }

    const PhysicsBody& body = bodies[link.rigid_body];
    const LinkMass lm = link_mass(body);
    const DMatrix& j = link_jacobians[i];
    if (j.cols() != ndofs) platform::fatal("internal error: link Jacobians of different widths");
    for (std::size_t c = 0; c < ndofs; ++c) {
      weighted(0, c) = lm.m.x * j(0, c);
      weighted(1, c) = lm.m.y * j(1, c);
      weighted(2, c) = lm.inertia * j(2, c);
    }
    // Each link adds Jᵀ·M·J to both matrices. The velocity-dependent terms further down go only
    // into acc_mass_matrix, so the constraint rows, solved through mass_matrix, do not contain
    // them.
    add_at_b(mass_matrix, j, weighted, ndofs);
    add_at_b(acc_mass_matrix, j, weighted, ndofs);

    // Coriolis terms. In the plane nothing feeds the angular part, so its terms are left out.
    DMatrix& lin = coriolis_lin[i];
    const float wi = body.velocity.angvel;
    if (i == 0) {
      lin.fill_zero();
    } else {
      const MultibodyLink& parent = links[link.parent_index];
      const DMatrix& jp = link_jacobians[link.parent_index];
      const float wp = bodies[parent.rigid_body].velocity.angvel;
      // The parent's terms are finished by now, as parents come first. The three additions below
      // are proportional to w, so they leave a column alone when its degree of freedom does not
      // turn the parent.
      lin = coriolis_lin[link.parent_index];
      const Vector2 s02 = link.parent_com_to_anchor;
      const Vector2 jv = link.joint_velocity.linear;
      for (std::size_t c = 0; c < ndofs; ++c) {
        const float w = jp(2, c);
        Vector2 v{lin(0, c), lin(1, c)};
        v += cross(w, jv * 2.0f + cross(wi, s02));
        v += cross(w, jv);
        v += s02 * (-wp * w);
        lin(0, c) = v.x;
        lin(1, c) = v.y;
      }
      if (!link.joint.kinematic) {
        // s holds this joint's columns alone, starting at 0, hence the assembly_id offset when
        // they are added to lin. The term is the Coriolis acceleration 2·wp × v of a joint motion
        // carried by a turning parent.
        DMatrix s(SPATIAL_DIM, dofs);
        link.joint.add_jacobian(parent.world_pose.rotation * link.joint.data.local_frame1.rotation, s, 0);
        for (std::size_t k = 0; k < dofs; ++k) {
          const Vector2 add = cross(2.0f * wp, Vector2{s(0, k), s(1, k)});
          lin(0, link.assembly_id + k) += add.x;
          lin(1, link.assembly_id + k) += add.y;
        }
      }
    }
    const Vector2 s23 = link.anchor_to_com;
    for (std::size_t c = 0; c < ndofs; ++c) {
      // This is the derivative of the centripetal term wi²·s23 with respect to the joint
      // velocities. With wi = 3, an arm of 0.5 and an angular entry of 1 it is 3.
      const Vector2 sub = s23 * (2.0f * wi * j(2, c));
      lin(0, c) -= sub.x;
      lin(1, c) -= sub.y;
    }

    const float mdx = lm.m.x * dt;
    const float mdy = lm.m.y * dt;
    for (std::size_t c = 0; c < ndofs; ++c) {
      coriolis_dt_impulse(0, c) = lin(0, c) * mdx;
      coriolis_dt_impulse(1, c) = lin(1, c) * mdy;
      coriolis_dt_impulse(2, c) = coriolis_ang[i](0, c) * (lm.inertia * dt);
    }
    add_at_b(acc_mass_matrix, j, coriolis_dt_impulse, ndofs);
  }

  for (std::size_t k = 0; k < ndofs; ++k) {
    // Damping is implicit: dt times it goes on the diagonal here, and update_acceleration applies
    // it as a force. With mass 2, damping 4, dt 0.5 and velocity 3, the diagonal is 4 and the
    // force -12, so an acceleration of -3 brings the velocity to 1.5 over the step. damping is
    // indexed by unpacked degrees, so this must precede the packing.
    mass_matrix(k, k) += damping[k] * dt;
    acc_mass_matrix(k, k) += damping[k] * dt;
  }

  const std::size_t n = solved_dofs.dim(ndofs);
  // The matrices stay packed from here on, so a vector has to go through rearrange before a solve
  // and through restore after it.
  solved_dofs.rearrange_columns(acc_mass_matrix);
  solved_dofs.rearrange_columns(mass_matrix);
  solved_dofs.rearrange_rows(acc_mass_matrix);
  solved_dofs.rearrange_rows(mass_matrix);
  acc_mass_lu.factorize(acc_mass_matrix, n);
  mass_lu.factorize(mass_matrix, n);
}

void Multibody::update_acceleration(const RigidBodySet& bodies) {
  if (ndofs == 0) return;
  accelerations.assign(ndofs, 0.0f);
  if (link_accelerations.size() != links.size()) link_accelerations.resize(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const MultibodyLink& link = links[i];
    const PhysicsBody& body = bodies[link.rigid_body];
    Vector2 acc;
    float alpha = 0.0f;
    if (i != 0) {
      const LinkVelocity& ap = link_accelerations[link.parent_index];
      const float wp = bodies[links[link.parent_index].rigid_body].velocity.angvel;
      const Vector2 s02 = link.parent_com_to_anchor;
      // This is the acceleration the link has when all joint accelerations are zero: the parent's,
      // the Coriolis part and the centripetal part. For wp = 2 and an arm of (0.5, 0) the last one
      // subtracts (2, 0).
      acc = ((ap.linear + cross(ap.angular, s02)) + cross(wp, link.joint_velocity.linear) * 2.0f) - s02 * (wp * wp);
      alpha = ap.angular;
    }
    const float wi = body.velocity.angvel;
    acc = (acc + cross(alpha, link.anchor_to_com)) - link.anchor_to_com * (wi * wi);
    link_accelerations[i] = LinkVelocity{acc, alpha};

    const LinkMass lm = link_mass(body);
    // What remains of the body's force after that acceleration is paid for goes into joint space
    // through Jᵀ. No gravity is added here; only what body.force holds counts.
    const float gx = body.force.x - lm.m.x * acc.x;
    const float gy = body.force.y - lm.m.y * acc.y;
    const float gw = body.torque - lm.inertia * alpha;
    const DMatrix& j = link_jacobians[i];
    if (j.cols() != ndofs) platform::fatal("internal error: link Jacobians of different widths");
    for (std::size_t c = 0; c < ndofs; ++c) accelerations[c] += (j(0, c) * gx + j(1, c) * gy) + j(2, c) * gw;
  }
  for (std::size_t k = 0; k < ndofs; ++k) accelerations[k] -= damping[k] * velocities[k];

  solved_dofs.rearrange(accelerations);
  const std::size_t n = solved_dofs.dim(ndofs);
  // The LU covers just the n packed entries and stops the program on another length. Its result is
  // not checked: a degree of freedom with a zero pivot simply gets acceleration 0.
  if (n > 0) acc_mass_lu.solve_in_place(std::span<float>(accelerations).first(n));
  solved_dofs.restore(accelerations);
}

void Multibody::inv_augmented_mass_solve(std::span<float> v) const {
  if (v.size() != ndofs) platform::fatal("LU solve: unable to solve a non-square system.");
  solved_dofs.rearrange(v);
  const std::size_t n = solved_dofs.dim(ndofs);
  if (n > 0) mass_lu.solve_in_place(v.first(n));
  solved_dofs.restore(v);
}

std::pair<float, float> Multibody::fill_jacobians(std::size_t link_id, Vector2 f, float tau, std::size_t& j_id,
                                                  std::vector<float>& out) const {
  // With no degrees of freedom nothing is written and j_id stays put. Otherwise, for ndofs 5 and
  // j_id 10, the row fills 10 to 14, the weighted copy 15 to 19, and j_id becomes 20.
  if (ndofs == 0) return {0.0f, 0.0f};
  const DMatrix& j = link_jacobians[link(link_id).index];
  if (j.cols() != ndofs) platform::fatal("internal error: link Jacobian width differs from the degree count");
  ensure_jacobian_room(out, j_id, 2 * ndofs);
  float* row = out.data() + j_id;
  float* weighted = row + ndofs;
  for (std::size_t k = 0; k < ndofs; ++k) row[k] = (j(0, k) * f.x + j(1, k) * f.y) + j(2, k) * tau;
  for (std::size_t k = 0; k < ndofs; ++k) weighted[k] = row[k];
  inv_augmented_mass_solve(std::span<float>(weighted, ndofs));
  j_id += 2 * ndofs;
  float inv_mass = 0.0f;
  float velocity = 0.0f;
  // weighted is 0 at kinematic entries but row is not, so those degrees add nothing to the inverse
  // mass while their velocity still counts. A row {1, 2}, weighted {0.5, 1} and velocities {3, -1}
  // give 2.5 and 1.
  for (std::size_t k = 0; k < ndofs; ++k) inv_mass += row[k] * weighted[k];
  for (std::size_t k = 0; k < ndofs; ++k) velocity += row[k] * velocities[k];
  return {inv_mass, velocity};
}

// Only the joints' coordinates change here; link poses, arms and Jacobians stay as they were until
// forward_kinematics runs again.
void Multibody::integrate(float dt) {
  for (MultibodyLink& link : links) {
    const std::size_t dofs = link.joint.ndofs();
    if (link.assembly_id + dofs > velocities.size()) platform::fatal("Matrix slicing out of bounds.");
    link.joint.integrate(dt, std::span<const float>(velocities).subspan(link.assembly_id, dofs));
  }
}

}  // namespace tavorn2d::dynamics
