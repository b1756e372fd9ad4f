// The camera's visible area.
#include "platform/gfx/components.hpp"

#include <algorithm>

namespace platform::gfx {

Area visible_area(const ScalingMode& mode, float w, float h) {
  w = std::max(w, 1.0f);
  h = std::max(h, 1.0f);
  if (mode.kind == ScalingMode::Kind::WindowPixels) return {w, h};
  // Narrower than max_width : max_height -> the height is the limit.
  if (mode.max_width * h > mode.max_height * w) return {mode.max_height * w / h, mode.max_height};
  return {mode.max_width, mode.max_width * h / w};
}

}  // namespace platform::gfx
