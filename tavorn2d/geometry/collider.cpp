// Collider builders, the mass a collider contributes, and the combination of pair coefficients.
#include "tavorn2d/geometry/collider.hpp"

#include <utility>

namespace tavorn2d::geometry {

float combine_coefficients(float a, CombineRule rule_a, float b, CombineRule rule_b) {
  const CombineRule rule = static_cast<uint8_t>(rule_a) >= static_cast<uint8_t>(rule_b) ? rule_a : rule_b;
  switch (rule) {
    case CombineRule::Average:
      return (a + b) * 0.5f;
    case CombineRule::Min:
      return quillet2d::min_num(a, b);
    case CombineRule::Multiply:
      return a * b;
    case CombineRule::Max:
      return quillet2d::max_num(a, b);
  }
  return (a + b) * 0.5f;
}

MassProperties collider_mass_properties(const quillet2d::Shape& shape, const ColliderMass& mass) {
  if (const auto* density = std::get_if<ColliderDensity>(&mass)) {
    if (density->value == 0.0f) return MassProperties::zero();
    return shape.mass_properties(density->value);
  }
  if (const auto* total = std::get_if<ColliderTotalMass>(&mass)) {
    if (total->value == 0.0f) return MassProperties::zero();
    return shape.mass_properties(1.0f).set_mass(total->value, true);
  }
  return std::get<MassProperties>(mass);
}

ColliderBuilder ColliderBuilder::ball(float radius) { return ColliderBuilder(SharedShape::ball(radius)); }

ColliderBuilder ColliderBuilder::cuboid(float hx, float hy) { return ColliderBuilder(SharedShape::cuboid(hx, hy)); }

quillet2d::BuildResult<ColliderBuilder> ColliderBuilder::polyline(
    std::vector<Point2> points, std::optional<std::vector<std::array<uint32_t, 2>>> indices) {
  auto shape = SharedShape::polyline(std::move(points), std::move(indices));
  if (!shape) return quillet2d::BuildResult<ColliderBuilder>::refused(shape.error());
  return quillet2d::BuildResult<ColliderBuilder>::ok(ColliderBuilder(std::move(shape).value()));
}

std::optional<ColliderBuilder> ColliderBuilder::convex_polyline(std::span<const Point2> points) {
  auto shape = SharedShape::convex_polyline(points);
  if (!shape) return std::nullopt;
  return ColliderBuilder(std::move(*shape));
}

Collider ColliderBuilder::build() const {
  Collider c(shape);
  c.position = position;
  c.user_data = user_data;
  c.mass = mass;
  c.changes = ColliderChangeFlags::ALL;
  c.proxy_index = quillet2d::NO_INDEX;
  c.contact_skin = contact_skin;
  c.force_event_threshold = force_event_threshold;
  c.friction = friction;
  c.restitution = restitution;
  c.friction_rule = friction_rule;
  c.restitution_rule = restitution_rule;
  c.collision_groups = collision_groups;
  c.solver_groups = solver_groups;
  c.hooks = hooks;
  c.events = events;
  c.collision_types = collision_types;
  c.enabled_state = enabled ? ColliderEnabledState::Enabled : ColliderEnabledState::Disabled;
  c.parent = std::nullopt;
  c.is_sensor = is_sensor;
  return c;
}

}  // namespace tavorn2d::geometry
