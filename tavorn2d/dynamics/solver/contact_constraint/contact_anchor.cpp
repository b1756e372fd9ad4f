// Substep softness and limits shared by the one-body and two-body contact constraints.
#include "tavorn2d/dynamics/solver/contact_constraint/contact_anchor.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

ContactSoftness contact_softness(float h, float natural_frequency, float damping_ratio) {
  ContactSoftness s;
  const float omega = 6.2831855f * natural_frequency;
  s.k = omega / (h * omega + 2.0f * damping_ratio);
  const float erp = h * s.k;
  // A zero step or zero frequency, given non-zero damping, makes erp 0, and the division below
  // would have no finite result.
  if (erp == 0.0f) {
    s.cfm_scale = 0.0f;
  } else {
    const float x = 1.0f / erp - 1.0f;
    // With erp 0.5 and damping ratio 1, x is 1 and the scale is 1 / (1/8 + 1), about 0.89.
    s.cfm_scale = 1.0f / (x * x / ((x + 1.0f) * 4.0f * (damping_ratio * damping_ratio)) + 1.0f);
  }
  s.inv_h = h == 0.0f ? 0.0f : 1.0f / h;
  return s;
}

ContactLimits contact_limits(float length_unit, float allowed_penetration, float max_correction_speed) {
  ContactLimits l;
  l.allowed = length_unit * allowed_penetration;
  // MAXF stands for no cap and stays unscaled, since a length unit above 1 would overflow it to
  // infinity.
  l.vmax = max_correction_speed == quillet2d::MAXF ? quillet2d::MAXF : length_unit * max_correction_speed;
  if (l.vmax < 0.0f) platform::fatal("The maximum correction speed must be positive or null.");
  return l;
}

void prepare_normal_block(float r0, float r1, float off, float d0, float d1, float (&block0)[2], float (&block1)[2]) {
  const float a0 = inv(r0);
  const float a1 = inv(r1);
  const float det = a0 * a1 - off * off;
  if (det != 0.0f) {  // NaN included
    block0[0] = a1 / det;
    block0[1] = a0 / det;
    block1[0] = -off / det;
    // Kept undivided: solve_normal_block uses it to predict one row's error when the other carries
    // the whole impulse.
    block1[1] = off;
  } else {
    // Singular block: only the deeper point (the first on a tie) keeps its mass.
    if (d0 <= d1) {
      // With the rest zero, the both-points candidate becomes lambda0 - r0 * e0 and leaves lambda1
      // as it was.
      block0[0] = r0;
      block0[1] = 0.0f;
    } else {
      block0[0] = 0.0f;
      block0[1] = r1;
    }
    block1[0] = 0.0f;
    block1[1] = 0.0f;
  }
}

}  // namespace tavorn2d::dynamics::solver
