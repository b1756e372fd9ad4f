// The step parameters of a physics world. The engine's defaults are the values the level simulation
// runs with, so a world set up without touching them steps like a level does.
#pragma once

#include <cstddef>

namespace tavorn2d::dynamics {

struct IntegrationParameters {
  std::size_t substep_count = 4;  // solver substeps per island; the island's extra iterations add to it
  std::size_t extra_friction_passes = 0;
  std::size_t pgs_passes = 1;
  std::size_t stabilization_passes = 2;
  std::size_t min_island_size = 128;  // at least 1
  std::size_t max_ccd_substeps = 1;
  float dt = 0.01f;
  float min_ccd_dt = 0.00016666668f;
  float contact_damping_ratio = 5.0f;
  float contact_natural_frequency = 30.0f;
  float joint_natural_frequency = 1.0e6f;
  float joint_damping_ratio = 1.0f;
  float warm_start_factor = 1.0f;
  float length_unit = 1.0f;
  float allowed_penetration = 0.001f;   // per length unit
  float max_correction_speed = 10.0f;   // per length unit; MAXF means no cap
  float contact_margin = 0.002f;        // per length unit

  bool operator==(const IntegrationParameters&) const = default;
};

}  // namespace tavorn2d::dynamics
