// Three-valued visibility. Inherited takes the parent's result (visible at a root), Visible and
// Hidden set it for the entity; either way the children inherit the result unless they set their own.
#pragma once

#include <cstdint>

namespace platform::app {

class World;

enum class Visibility : uint8_t { Inherited, Visible, Hidden };

// The computed result, written by propagation for every entity with a Visibility.
struct InheritedVisibility {
  bool visible = true;
};

void propagate_visibility(World& world);

}  // namespace platform::app
