// The dust of the rocket sliding along a surface.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::surface_dust_effect {

struct SurfaceDustEffect {
  dust::Handle<dust::Image> image;

  // Grey specks kicked up where the rocket slides; they fall and fade.
  dust::EmissionBundle emitter(float now) const;
};

}  // namespace kestrava::surface_dust_effect
