// Per-frame propagation of transforms and visibility down the parent/child links, in child order.
#include <cmath>
#include <utility>
#include <vector>

#include "platform/app/transform.hpp"
#include "platform/app/visibility.hpp"
#include "platform/app/world.hpp"

namespace platform::app {

// Turns local placements into global ones and three-valued visibility into a plain yes or no, down
// whole trees of entities. Each pass first collects its roots, the entities whose parent is absent
// or lacks the component, then hands them to one shared depth-first walk. The walk computes an
// entity's value from the value passed down to it, stores it as a component and passes it on to
// the children.
GlobalTransform GlobalTransform::from(const Transform& local) { return GlobalTransform{}.mul(local); }

GlobalTransform GlobalTransform::mul(const Transform& local) const {
  const float c = std::cos(local.rotation);
  const float s = std::sin(local.rotation);
  // Local linear part: rotation times scale.
  const float l00 = c * local.scale.x, l01 = -s * local.scale.y;
  const float l10 = s * local.scale.x, l11 = c * local.scale.y;
  GlobalTransform out;
  // Scale acts before rotation. With a quarter turn and scale (2, 1) the local part is about l00 =
  // 0, l01 = -1, l10 = 2, l11 = 0, so the local point (1, 0) lands on (0, 2).
  out.m00 = m00 * l00 + m01 * l10;
  out.m01 = m00 * l01 + m01 * l11;
  out.m10 = m10 * l00 + m11 * l10;
  out.m11 = m10 * l01 + m11 * l11;
  // The local translation is a point in the parent's space, so the parent's rotation and scale
  // move it too.
  out.translation = transform_point(local.translation);
  out.scale_z = scale_z * local.scale.z;
  return out;
}

Vec3 GlobalTransform::transform_point(Vec3 p) const {
  return Vec3{m00 * p.x + m01 * p.y + translation.x, m10 * p.x + m11 * p.y + translation.y,
              scale_z * p.z + translation.z};
}

namespace {

// Walks each tree from `roots` depth-first in child order. `visit(entity, parent_value)` returns the
// entity's value, or none to stop below it (the entity lacks the component).
template <typename V, typename Visit>
void walk(World& world, std::vector<std::pair<Entity, V>> roots, Visit visit) {
  std::vector<bool> seen;
  // Reversed because the stack pops from the back: the first root must lie last. The children are
  // pushed in reverse below for the same reason.
  std::vector<std::pair<Entity, V>> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    auto [entity, inherited] = stack.back();
    stack.pop_back();
    if (seen.size() <= entity.index) seen.resize(std::size_t{entity.index} + 1, false);
    if (seen[entity.index]) continue;  // only a hand-made link cycle could bring us back
    seen[entity.index] = true;
    auto value = visit(entity, inherited);
    // Children below that do have the component are not lost: the caller collected them as roots
    // of their own.
    if (!value) continue;
    auto kids = world.children(entity);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, *value);
  }
}

}  // namespace

void propagate_transforms(World& world) {
  std::vector<std::pair<Entity, GlobalTransform>> roots;
  for (auto [e] : world.query<Entity, With<Transform>>()) {
    auto parent = world.parent(e);
    if (!parent || !world.has<Transform>(*parent)) roots.emplace_back(e, GlobalTransform{});
  }
  walk<GlobalTransform>(world, std::move(roots), [&](Entity e, const GlobalTransform& above) {
    std::optional<GlobalTransform> mine;
    if (const Transform* local = world.get<Transform>(e)) {
      mine = above.mul(*local);
      // This may move values in the GlobalTransform storage, but `local` points into the Transform
      // storage and `above` is held by the walk, so neither is disturbed.
      world.insert(e, *mine);
    }
    return mine;
  });
}

void propagate_visibility(World& world) {
  std::vector<std::pair<Entity, bool>> roots;
  for (auto [e] : world.query<Entity, With<Visibility>>()) {
    auto parent = world.parent(e);
    if (!parent || !world.has<Visibility>(*parent)) roots.emplace_back(e, true);
  }
  walk<bool>(world, std::move(roots), [&](Entity e, bool above) {
    std::optional<bool> mine;
    if (const Visibility* v = world.get<Visibility>(e)) {
      // A Visible entity under a Hidden parent is shown, and its Inherited children with it; an
      // Inherited one there is hidden.
      mine = *v == Visibility::Visible ? true : *v == Visibility::Hidden ? false : above;
      world.insert(e, InheritedVisibility{*mine});
    }
    return mine;
  });
}

}  // namespace platform::app
