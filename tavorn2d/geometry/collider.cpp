// Collider builders, the mass a collider contributes, and the combination of pair coefficients.
#include "tavorn2d/geometry/collider.hpp"

#include <utility>

namespace tavorn2d::geometry {

// Picks the source by the alternative the variant holds; a mass stored as explicit properties
// never consults the shape.
MassProperties collider_mass_properties(const quillet2d::Shape& shape, const ColliderMass& mass) {
  if (const auto* density = std::get_if<ColliderDensity>(&mass)) {
    if (density->value == 0.0f) return MassProperties::zero();
    return shape.mass_properties(density->value);
  }
  if (const auto* total = std::get_if<ColliderTotalMass>(&mass)) {
    if (total->value == 0.0f) return MassProperties::zero();
    // The properties at density 1 serve as a template, whose mass set_mass then replaces with the
    // requested total.
    return shape.mass_properties(1.0f).set_mass(total->value, true);
  }
  // Density and total mass have returned above, so only explicit properties remain and std::get
  // matches.
  return std::get<MassProperties>(mass);
}

namespace {

// Turns a shape result into a builder result, passing a refusal's error on unchanged, so no
// builder exists without a valid shape.
quillet2d::BuildResult<ColliderBuilder> with_shape(quillet2d::BuildResult<SharedShape> shape) {
  if (!shape) return quillet2d::BuildResult<ColliderBuilder>::refused(shape.error());
  return quillet2d::BuildResult<ColliderBuilder>::ok(ColliderBuilder(std::move(shape).value()));
}

}  // namespace

quillet2d::BuildResult<ColliderBuilder> ColliderBuilder::ball(float radius) { return with_shape(SharedShape::ball(radius)); }

quillet2d::BuildResult<ColliderBuilder> ColliderBuilder::cuboid(float hx, float hy) {
  return with_shape(SharedShape::cuboid(hx, hy));
}

std::optional<std::string> ColliderBuilder::set_mass(float m) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused along
  // with -1 and infinity.
  if (!(m >= 0.0f && m <= quillet2d::MAXF)) {
    return "A collider mass must be a finite number of at least 0; " + quillet2d::number_text(m) + " was given.";
  }
  // Replaces the whole variant, so a density or explicit properties set earlier are dropped; the
  // last successful setter wins.
  mass = ColliderTotalMass{m};
  return std::nullopt;
}

std::optional<std::string> ColliderBuilder::set_density(float d) {
  if (!(d >= 0.0f && d <= quillet2d::MAXF)) {
    return "A collider density must be a finite number of at least 0; " + quillet2d::number_text(d) + " was given.";
  }
  mass = ColliderDensity{d};
  return std::nullopt;
}

quillet2d::BuildResult<ColliderBuilder> ColliderBuilder::polyline(
    std::vector<Point2> points, std::optional<std::vector<std::array<uint32_t, 2>>> indices) {
  return with_shape(SharedShape::polyline(std::move(points), std::move(indices)));
}

std::optional<ColliderBuilder> ColliderBuilder::convex_polyline(std::span<const Point2> points) {
  auto shape = SharedShape::convex_polyline(points);
  if (!shape) return std::nullopt;
  return ColliderBuilder(std::move(*shape));
}

// Leaves the builder unchanged, so it can build again. The result belongs to no body until a
// ColliderSet attaches it, and its position is then read as the pose relative to that body.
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
  // A builder yields only Enabled or Disabled, never DisabledByParent.
  c.enabled_state = enabled ? ColliderEnabledState::Enabled : ColliderEnabledState::Disabled;
  c.parent = std::nullopt;
  c.is_sensor = is_sensor;
  return c;
}

}  // namespace tavorn2d::geometry
