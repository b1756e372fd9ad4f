// The camera's visible area.
#include "platform/gfx/components.hpp"

#include <algorithm>

namespace platform::gfx {

Area visible_area(const ScalingMode& mode, float w, float h) {
  w = std::max(w, 1.0f);
  h = std::max(h, 1.0f);
  if (mode.kind == ScalingMode::Kind::WindowPixels) return {w, h};
  // Narrower than max_width : max_height -> the height limits a fit, the width a containing area.
  const bool narrower = mode.max_width * h > mode.max_height * w;
  if (narrower == (mode.kind == ScalingMode::Kind::Fit)) return {mode.max_height * w / h, mode.max_height};
  return {mode.max_width, mode.max_width * h / w};
}

ViewRect view_rect(const Camera2d& camera, float cx, float cy, float w, float h, Area* area_out) {
  w = std::max(w, 1.0f);
  h = std::max(h, 1.0f);
  const float inset = std::clamp(camera.inset_right, 0.0f, w - 1.0f);
  const float free_w = w - inset;
  const Area area = visible_area(camera.scaling, free_w, h);
  if (area_out) *area_out = area;
  ViewRect rect;
  rect.left = cx - area.width / 2.0f;
  // Without an inset the rectangle is exactly the area, as it always was.
  rect.right = inset > 0.0f ? rect.left + area.width * (w / free_w) : cx + area.width / 2.0f;
  rect.bottom = cy - area.height / 2.0f;
  rect.top = cy + area.height / 2.0f;
  return rect;
}

}  // namespace platform::gfx
