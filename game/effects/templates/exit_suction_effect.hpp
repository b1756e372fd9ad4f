// The suction of an exit.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::exit_suction_effect {

struct ExitSuctionEffect {
  dust::Handle<dust::Image> image;

  // Specks drawn inward onto an exit, turning from light grey to the pale yellow of its disc.
  dust::EmissionBundle emitter(float now) const;
};

}  // namespace kestrava::exit_suction_effect
