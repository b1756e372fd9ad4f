// The payloads of the narrow phase's two pair graphs: a contact pair with its persistent manifolds,
// and a sensor pair with its overlap state.
#pragma once

#include <cstdint>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::geometry {

// Two solid colliders the broad phase found close. Shape 1 and shape 2 of every manifold are
// collider1 and collider2, which keep the order in which the pair was created.
struct ContactPair {
  ColliderHandle collider1;
  ColliderHandle collider2;
  // One manifold for two convex shapes, one per part pair when a composite shape is involved.
  std::vector<quillet2d::ContactManifold> manifolds;
  // What the part-by-part generators remember between updates.
  quillet2d::ContactManifoldsWorkspaceSlot workspace;
  // At least one solver contact was produced by the last update.
  bool has_active_contacts = false;
  // A started collision event went out and no stopped one since.
  bool started_sent = false;
  // The dispatcher has no algorithm for these two shapes, and the warning about it went out.
  bool unsupported_reported = false;

  ContactPair() = default;
  ContactPair(ColliderHandle c1, ColliderHandle c2) : collider1(c1), collider2(c2) {}

  // Forgets every contact; `started_sent` stays, so the caller can still report the end of contact.
  void clear() {
    manifolds.clear();
    has_active_contacts = false;
    workspace.reset();
  }
};

// A pair in which at least one collider is a sensor.
struct SensorPair {
  bool overlapping = false;
  bool started_sent = false;
  // As for contact pairs: the one warning about shapes the dispatcher cannot test went out.
  bool unsupported_reported = false;
  constexpr bool operator==(const SensorPair&) const = default;
};

}  // namespace tavorn2d::geometry
