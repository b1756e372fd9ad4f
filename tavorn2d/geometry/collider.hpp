// A collider gives a body its shape for collision detection: a shared shape at a pose, material
// coefficients, the filters that decide which pairs interact and how, and the mass it adds to its
// body. Made with ColliderBuilder and kept in the ColliderSet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillet2d/mass_properties/mass_properties.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/shape/shared_shape.hpp"
#include "tavorn2d/data/user_data.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::geometry {

using quillet2d::Isometry;
using quillet2d::MassProperties;
using quillet2d::Point2;
using quillet2d::SharedShape;

// Bits of Collider::changes: what changed since the last step.
struct ColliderChangeFlags {
  static constexpr uint32_t MODIFIED = 0x001;  // the handle is on the set's modified list
  static constexpr uint32_t MASS_PROPERTIES = 0x002;
  static constexpr uint32_t PARENT = 0x004;
  static constexpr uint32_t POSE = 0x008;
  static constexpr uint32_t SHAPE = 0x020;
  static constexpr uint32_t COLLIDER_TYPE = 0x040;  // sensor ↔ solid
  static constexpr uint32_t PARENT_TYPE_OR_DOMINANCE = 0x080;
  static constexpr uint32_t ENABLED_STATE = 0x100;
  static constexpr uint32_t ALL = 0x1FF;
};

enum class ColliderEnabledState : uint8_t {
  Enabled = 0,
  DisabledByParent = 1,
  Disabled = 2,
};

// How two colliders' friction or restitution combine; a pair uses the larger of the two rules.
enum class CombineRule : uint8_t {
  Average = 0,
  Min = 1,
  Multiply = 2,
  Max = 3,
};
// `a` is the first collider's coefficient.
inline float combine_coefficients(float a, CombineRule rule_a, float b, CombineRule rule_b) {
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

struct CollisionGroups {
  uint32_t memberships = 0xFFFFFFFFu;
  uint32_t filter = 0xFFFFFFFFu;

  constexpr bool test(const CollisionGroups& other) const {
    return (other.memberships & filter) != 0 && (other.filter & memberships) != 0;
  }
  constexpr bool operator==(const CollisionGroups&) const = default;
};

struct HookFlags {
  static constexpr uint32_t FILTER_CONTACT_PAIRS = 1;
  static constexpr uint32_t FILTER_INTERSECTION_PAIR = 2;
  static constexpr uint32_t MODIFY_SOLVER_CONTACTS = 4;
};

struct EventFlags {
  static constexpr uint32_t COLLISION_EVENTS = 1;
  static constexpr uint32_t CONTACT_FORCE_EVENTS = 2;
};

// Which body-type pairings may collide; all four low bits by default.
inline constexpr uint16_t DEFAULT_COLLISION_TYPES = 15;

// Where a collider's mass comes from.
struct ColliderDensity {
  float value = 1.0f;
  constexpr bool operator==(const ColliderDensity&) const = default;
};
struct ColliderTotalMass {
  float value = 0.0f;
  constexpr bool operator==(const ColliderTotalMass&) const = default;
};
using ColliderMass = std::variant<ColliderDensity, ColliderTotalMass, MassProperties>;

// The collider's mass properties in its own frame: zero for a density or a mass of exactly 0.
MassProperties collider_mass_properties(const quillet2d::Shape& shape, const ColliderMass& mass);

struct ColliderParent {
  Isometry relative_pose;  // pose in the body frame
  dynamics::RigidBodyHandle handle;
};

struct Collider {
  explicit Collider(SharedShape s) : shape(std::move(s)) {}

  // World pose; derived from the parent body for an attached collider.
  Isometry position;
  data::UserData user_data;
  SharedShape shape;
  ColliderMass mass = ColliderDensity{1.0f};
  uint32_t changes = ColliderChangeFlags::ALL;
  uint32_t proxy_index = quillet2d::NO_INDEX;  // broad-phase proxy
  float contact_skin = 0.0f;
  float force_event_threshold = 0.0f;
  float friction = 0.5f;
  float restitution = 0.0f;
  CombineRule friction_rule = CombineRule::Average;
  CombineRule restitution_rule = CombineRule::Average;
  CollisionGroups collision_groups;
  CollisionGroups solver_groups;
  uint32_t hooks = 0;
  uint32_t events = 0;
  uint16_t collision_types = DEFAULT_COLLISION_TYPES;
  ColliderEnabledState enabled_state = ColliderEnabledState::Enabled;
  std::optional<ColliderParent> parent;
  bool is_sensor = false;

  bool is_enabled() const { return enabled_state == ColliderEnabledState::Enabled; }
};

struct ColliderBuilder {
  SharedShape shape;
  ColliderMass mass = ColliderDensity{1.0f};
  Isometry position;  // the relative pose once attached
  data::UserData user_data;
  CollisionGroups collision_groups;
  CollisionGroups solver_groups;
  float friction = 0.5f;
  float restitution = 0.0f;
  uint32_t hooks = 0;
  uint32_t events = 0;
  float force_event_threshold = 0.0f;
  float contact_skin = 0.0f;
  uint16_t collision_types = DEFAULT_COLLISION_TYPES;
  bool is_sensor = false;
  bool enabled = true;
  CombineRule friction_rule = CombineRule::Average;
  CombineRule restitution_rule = CombineRule::Average;

  explicit ColliderBuilder(SharedShape s) : shape(std::move(s)) {}

  // Refused like the shapes: a radius that is not a finite number above 0 (and at most 2^60), a half
  // extent that is negative or not finite; the message quotes the value.
  static quillet2d::BuildResult<ColliderBuilder> ball(float radius);
  static quillet2d::BuildResult<ColliderBuilder> cuboid(float hx, float hy);
  // Refused like the polyline shape: no vertex, no segment, a pair naming a missing vertex, or a
  // vertex that is not finite.
  static quillet2d::BuildResult<ColliderBuilder> polyline(
      std::vector<Point2> points, std::optional<std::vector<std::array<uint32_t, 2>>> indices = std::nullopt);
  // Points in counter-clockwise convex order; none when they make no polygon.
  static std::optional<ColliderBuilder> convex_polyline(std::span<const Point2> points);

  // A total mass instead of a density (or explicit properties). The field holds the choice, so the
  // setter cannot share its name. A mass or density that is negative or not finite describes no
  // body (it would turn the body's pose into NaN): it is refused with a message quoting it, and the
  // choice held before stays. Zero is a collider that adds no mass.
  std::optional<std::string> set_mass(float m);
  std::optional<std::string> set_density(float d);

  Collider build() const;
};

}  // namespace tavorn2d::geometry
