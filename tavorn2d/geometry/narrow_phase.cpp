// Pair bookkeeping, the per-step contact and intersection updates, and the selection of the
// manifolds the solver handles.
#include "tavorn2d/geometry/narrow_phase.hpp"

#include <algorithm>

#include "platform/fatal.hpp"
#include "platform/log/log.hpp"
#include "quillet2d/query/ray.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"

namespace tavorn2d::geometry {

using dynamics::PhysicsBody;
using dynamics::RigidBodyHandle;
using dynamics::RigidBodyType;
using pipeline::CollisionEvent;
using pipeline::CollisionEventFlags;
using quillet2d::ContactManifold;
using quillet2d::Isometry;
using quillet2d::ManifoldFlags;
using quillet2d::Point2;
using quillet2d::SolverContact;
using quillet2d::Vector2;

namespace {

constexpr const char* LOG_TARGET = "tavorn2d::geometry::narrow_phase";

// The dynamics' guarded reciprocal.
float inv(float x) { return (x >= -1e-20f && x <= 1e-20f) ? 0.0f : 1.0f / x; }

bool collision_events_enabled(const Collider& c1, const Collider& c2) {
  return ((c1.events | c2.events) & EventFlags::COLLISION_EVENTS) != 0;
}

std::optional<RigidBodyHandle> parent_of(const Collider& c) {
  if (c.parent) return c.parent->handle;
  return std::nullopt;
}

// The parent body of a collider the engine keeps in a pair; a missing parent is a broken invariant.
const PhysicsBody* parent_body(const dynamics::RigidBodySet& bodies, const Collider& c) {
  if (!c.parent) return nullptr;
  return &bodies[c.parent->handle];
}

// A collider without a parent counts as fixed.
uint32_t body_type_number(const PhysicsBody* body) {
  return static_cast<uint32_t>(body == nullptr ? RigidBodyType::Fixed : body->body_type);
}

bool collision_types_pass(const Collider& c1, const Collider& c2, uint32_t t1, uint32_t t2) {
  const uint32_t bits = (1u << (4 * t1 + t2)) | (1u << (4 * t2 + t1));
  return ((c1.collision_types & bits) != 0) || ((c2.collision_types & bits) != 0);
}

// Bodies that are not dynamic, and missing bodies, count as the highest dominance.
int16_t effective_dominance(const PhysicsBody* body) {
  if (body == nullptr || !body->is_dynamic()) return 128;
  return body->dominance;
}

// The body's slot into an optional the caller keeps, written in place: a returned optional goes
// through memory on every manifold update.
void set_index(std::optional<platform::Index>& out, const std::optional<RigidBodyHandle>& h) {
  if (h) {
    out.emplace(h->index);
  } else {
    out.reset();
  }
}

// The velocity of the body's material point p; zero for a missing body.
Vector2 velocity_at(const PhysicsBody* body, Point2 p) {
  if (body == nullptr) return Vector2::zeros();
  const Vector2 r = p - body->world_com;
  const float w = body->velocity.angvel;
  return body->velocity.linvel + Vector2(-(w * r.y), w * r.x);
}

// The body's linear velocity shortened to its motion prediction over one step; zero for a missing body.
Vector2 predicted_velocity(const PhysicsBody* body, float inv_dt) {
  if (body == nullptr) return Vector2::zeros();
  const Vector2 v = body->velocity.linvel;
  const float max_len = body->motion_prediction * inv_dt;
  const float len = v.norm();
  if (len > max_len) return v * (max_len / len);
  return v;
}

void warn_unsupported(const Collider& c1, const Collider& c2, ColliderHandle h1, ColliderHandle h2) {
  auto logger = platform::log::get(LOG_TARGET);
  if (!logger->should_log(spdlog::level::warn)) return;
  logger->warn(
      "No collision algorithm for shape kinds {} and {} (colliders {}:{} and {}:{}); the pair gets no contacts.",
      static_cast<int>(c1.shape->shape_type()), static_cast<int>(c2.shape->shape_type()), h1.index.index,
      h1.index.generation, h2.index.index, h2.index.generation);
}

// Wakes the collider's parent body when the collider is still in the set and has one.
void wake_parent_of(dynamics::IslandManager& islands, const ColliderSet& colliders, dynamics::RigidBodySet& bodies,
                    ColliderHandle handle) {
  const Collider* c = colliders.get(handle);
  if (c == nullptr || !c->parent) return;
  islands.wake_body(bodies, c->parent->handle, true);
}

// A collider's changes that call for its pairs to be recomputed. Numeric on purpose: "on the
// modified list" and the setter bit 1 alone are no reason.
bool needs_update(const Collider& c) { return c.changes > 2; }

// Calls visit(e), in edge order, for the edges of `graph` that may have a collider needing an update;
// the visitor still tests both colliders. Every collider with such changes is on the modified list,
// so when the edges at the modified colliders' nodes are few, only those are visited.
template <typename PairGraphT, typename Visit>
void for_each_edge_to_update(const PairGraphT& pair_graph, const data::Coarena<ColliderGraphNodes>& collider_nodes,
                             uint32_t ColliderGraphNodes::*node_of, const ColliderSet& colliders,
                             std::span<const ColliderHandle> modified_colliders, std::vector<uint32_t>& scratch,
                             Visit&& visit) {
  const auto& graph = pair_graph.graph();
  const std::size_t edge_count = graph.edge_count();
  scratch.clear();
  bool all = false;
  for (ColliderHandle handle : modified_colliders) {
    // The node first: most modified colliders have none in this graph.
    const ColliderGraphNodes* nodes = collider_nodes.get(handle.index);
    if (nodes == nullptr) continue;
    const uint32_t node = (*nodes).*node_of;
    if (node >= graph.node_count()) continue;
    const Collider* collider = colliders.get(handle);
    if (collider == nullptr || !needs_update(*collider)) continue;
    for (int k : {data::OUTGOING, data::INCOMING}) {
      for (uint32_t e = graph.node(node).links[k]; e < edge_count; e = graph.edges()[e].links[k]) scratch.push_back(e);
    }
    // Past this many, sorting the list costs more than testing every edge.
    if (scratch.size() > edge_count / 2) {
      all = true;
      break;
    }
  }

  if (all) {
    for (uint32_t e = 0; e < edge_count; ++e) visit(e);
    return;
  }
  std::sort(scratch.begin(), scratch.end());
  scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
#ifndef NDEBUG
  // Whatever is left out must be an edge the visitor would skip.
  for (uint32_t e = 0, next = 0; e < edge_count; ++e) {
    if (next < scratch.size() && scratch[next] == e) {
      ++next;
      continue;
    }
    const auto& ends = graph.edges()[e].ends;
    if (needs_update(colliders[graph.node(ends[data::OUTGOING]).payload]) ||
        needs_update(colliders[graph.node(ends[data::INCOMING]).payload])) {
      platform::fatal("internal error: a changed collider is missing from the modified list");
    }
  }
#endif
  for (uint32_t e : scratch) visit(e);
}

}  // namespace

NarrowPhase::NarrowPhase() : NarrowPhase(std::make_shared<quillet2d::DefaultQueryDispatcher>()) {}

NarrowPhase::NarrowPhase(std::shared_ptr<const quillet2d::PersistentQueryDispatcher> query_dispatcher)
    : query_dispatcher_(std::move(query_dispatcher)) {}

void NarrowPhase::handle_user_changes(dynamics::IslandManager* islands,
                                      std::span<const ColliderHandle> modified_colliders,
                                      std::span<const ColliderHandle> removed_colliders, const ColliderSet& colliders,
                                      dynamics::RigidBodySet& bodies, pipeline::PhysicsEvents& events) {
  for (ColliderHandle removed : removed_colliders) {
    const ColliderGraphNodes* record = collider_nodes_.get(removed.index);
    if (record == nullptr) continue;
    const ColliderGraphNodes nodes = *record;

    // The removed collider's own flags no longer matter: every pair that had started gets its end.
    for (const auto& item : contact_graph_.edges_of(nodes.contact_node)) {
      if (islands != nullptr) {
        wake_parent_of(*islands, colliders, bodies, item.source);
        wake_parent_of(*islands, colliders, bodies, item.target);
      }
      if (item.payload.started_sent) {
        events.handle_collision_event(
            bodies, colliders, CollisionEvent::stopped(item.source, item.target, CollisionEventFlags::COLLIDER_REMOVED),
            &item.payload);
      }
    }
    for (const auto& item : intersection_graph_.edges_of(nodes.sensor_node)) {
      if (item.payload.started_sent) {
        events.handle_collision_event(
            bodies, colliders,
            CollisionEvent::stopped(item.source, item.target,
                                    CollisionEventFlags::SENSOR_PAIR | CollisionEventFlags::COLLIDER_REMOVED),
            nullptr);
      }
    }
    remove_collider_graph_nodes(collider_nodes_, contact_graph_, intersection_graph_, removed);
  }

  std::vector<std::pair<ColliderPair, RemovalTarget>> moved_pairs;
  for (ColliderHandle handle : modified_colliders) {
    const Collider* collider = colliders.get(handle);
    // Numeric on purpose: only a change beyond "on the modified list" and the setter bit 1 counts.
    if (collider == nullptr || collider->changes < 3) continue;
    const ColliderGraphNodes* record = collider_nodes_.get(handle.index);
    if (record == nullptr) continue;
    const ColliderGraphNodes nodes = *record;

    if (islands != nullptr) {
      if (collider->parent) islands->wake_body(bodies, collider->parent->handle, true);
      for (const auto& item : contact_graph_.edges_of(nodes.contact_node)) {
        wake_parent_of(*islands, colliders, bodies, item.source == handle ? item.target : item.source);
      }
    }

    if ((collider->changes & ColliderChangeFlags::COLLIDER_TYPE) != 0) {
      if (collider->is_sensor) {
        for (const auto& item : contact_graph_.edges_of(nodes.contact_node)) {
          moved_pairs.push_back({{item.source, item.target}, RemovalTarget::ContactGraph});
        }
      } else {
        for (const auto& item : intersection_graph_.edges_of(nodes.sensor_node)) {
          if (!colliders[item.source].is_sensor && !colliders[item.target].is_sensor) {
            moved_pairs.push_back({{item.source, item.target}, RemovalTarget::IntersectionGraph});
          }
        }
      }
    }
  }

  for (const auto& [pair, mode] : moved_pairs) remove_pair(islands, colliders, bodies, pair, events, mode);
  for (const auto& [pair, mode] : moved_pairs) add_pair(colliders, pair);
}

void NarrowPhase::add_pair(const ColliderSet& colliders, ColliderPair pair) {
  const auto [h1, h2] = pair;
  const Collider* c1 = colliders.get(h1);
  const Collider* c2 = colliders.get(h2);
  if (c1 == nullptr || c2 == nullptr) return;
  if (c1->parent && c2->parent && c1->parent->handle == c2->parent->handle) return;

  auto [nodes1, nodes2] = collider_nodes_.ensure_pair(h1.index, h2.index, ColliderGraphNodes::invalid());
  if (c1->is_sensor || c2->is_sensor) {
    if (nodes1.sensor_node == NO_INDEX) nodes1.sensor_node = intersection_graph_.add_node(h1);
    if (nodes2.sensor_node == NO_INDEX) nodes2.sensor_node = intersection_graph_.add_node(h2);
    if (intersection_graph_.graph().find_edge(nodes1.sensor_node, nodes2.sensor_node)) return;
    intersection_graph_.add_edge(nodes1.sensor_node, nodes2.sensor_node, SensorPair{});
  } else {
    if (nodes1.contact_node == NO_INDEX) nodes1.contact_node = contact_graph_.add_node(h1);
    if (nodes2.contact_node == NO_INDEX) nodes2.contact_node = contact_graph_.add_node(h2);
    if (contact_graph_.graph().find_edge(nodes1.contact_node, nodes2.contact_node)) return;
    contact_graph_.add_edge(nodes1.contact_node, nodes2.contact_node, ContactPair(h1, h2));
  }
}

void NarrowPhase::remove_pair(dynamics::IslandManager* islands, const ColliderSet& colliders,
                              dynamics::RigidBodySet& bodies, ColliderPair pair, pipeline::PhysicsEvents& events,
                              RemovalTarget mode) {
  const auto [h1, h2] = pair;
  const Collider* c1 = colliders.get(h1);
  const Collider* c2 = colliders.get(h2);
  if (c1 == nullptr || c2 == nullptr) return;
  const ColliderGraphNodes* nodes1 = collider_nodes_.get(h1.index);
  const ColliderGraphNodes* nodes2 = collider_nodes_.get(h2.index);
  if (nodes1 == nullptr || nodes2 == nullptr) return;

  const bool sensor_graph = mode == RemovalTarget::IntersectionGraph ||
                            (mode == RemovalTarget::Automatic && (c1->is_sensor || c2->is_sensor));
  if (sensor_graph) {
    const auto removed = intersection_graph_.remove_edge(nodes1->sensor_node, nodes2->sensor_node);
    if (removed && removed->overlapping && collision_events_enabled(*c1, *c2)) {
      events.handle_collision_event(bodies, colliders,
                                    CollisionEvent::stopped(h1, h2, CollisionEventFlags::SENSOR_PAIR), nullptr);
    }
    return;
  }

  const auto removed = contact_graph_.remove_edge(nodes1->contact_node, nodes2->contact_node);
  if (removed && removed->has_active_contacts) {
    if (islands != nullptr) {
      if (c1->parent) islands->wake_body(bodies, c1->parent->handle, true);
      if (c2->parent) islands->wake_body(bodies, c2->parent->handle, true);
    }
    if (collision_events_enabled(*c1, *c2)) {
      events.handle_collision_event(bodies, colliders,
                                    CollisionEvent::stopped(removed->collider1, removed->collider2, 0), &*removed);
    }
  }
}

void NarrowPhase::register_pairs(dynamics::IslandManager* islands, const ColliderSet& colliders,
                                 dynamics::RigidBodySet& bodies,
                                 std::span<const broad_phase_multi_sap::BroadPhasePairEvent> pair_events,
                                 pipeline::PhysicsEvents& events) {
  using broad_phase_multi_sap::BroadPhasePairEventKind;
  for (const auto& event : pair_events) {
    const ColliderPair pair{event.collider1, event.collider2};
    if (event.kind == BroadPhasePairEventKind::DeletePair) {
      remove_pair(islands, colliders, bodies, pair, events, RemovalTarget::Automatic);
    } else {
      add_pair(colliders, pair);
    }
  }
}

namespace {

// What every contact-pair update of one compute_contacts call shares.
struct ContactUpdate {
  float prediction_distance;
  float dt;
  float inv_dt;
  const dynamics::RigidBodySet& bodies;
  const ColliderSet& colliders;
  const dynamics::ImpulseJointSet& impulse_joints;
  const dynamics::MultibodyJointSet& multibody_joints;
  const pipeline::PhysicsHooks& hooks;
  const quillet2d::PersistentQueryDispatcher& dispatcher;
  // Some joint or multibody link exists that could switch a pair's contacts off; without one the
  // per-pair joint lookups can only answer no.
  bool joints_present;
};

// The two colliders of a pair with their parents (null and none for a collider without one).
struct PairSides {
  const Collider& co1;
  const Collider& co2;
  const PhysicsBody* rb1;
  const PhysicsBody* rb2;
  std::optional<RigidBodyHandle> body1;
  std::optional<RigidBodyHandle> body2;
};

// A joint or multibody between the two bodies that switches their contacts off.
bool contacts_disabled_by_joints(const ContactUpdate& u, RigidBodyHandle body1, RigidBodyHandle body2) {
  const auto* node1 = u.impulse_joints.body_nodes().get(body1.index);
  const auto* node2 = u.impulse_joints.body_nodes().get(body2.index);
  if (node1 != nullptr && node2 != nullptr) {
    const auto& joint_graph = u.impulse_joints.joint_graph().graph();
    if (const auto edge = joint_graph.find_edge(*node1, *node2)) {
      if (!joint_graph.edge(*edge).payload.data.contacts_enabled) return true;
    }
  }
  const auto* link1 = u.multibody_joints.body_links().get(body1.index);
  const auto* link2 = u.multibody_joints.body_links().get(body2.index);
  if (link1 != nullptr && link2 != nullptr && link1->multibody == link2->multibody) {
    const dynamics::Multibody* multibody = u.multibody_joints.get(link1->multibody);
    if (multibody != nullptr && !multibody->self_contacts) return true;
    // A parent and child link also follow their joint's own contacts switch.
    if (const auto joint = u.multibody_joints.joint_between(body1, body2)) {
      if (!u.multibody_joints[joint->multibody].link(joint->link).joint.data.contacts_enabled) return true;
    }
  }
  return false;
}

// The distance the manifold generators look ahead: the prediction distance, or with motion
// prediction how far the bodies move toward each other in the step. None when, moving as they do,
// the two colliders cannot meet within the step.
std::optional<float> prediction_extent(const ContactUpdate& u, const PairSides& p) {
  const float mp1 = p.rb1 == nullptr ? 0.0f : p.rb1->motion_prediction;
  const float mp2 = p.rb2 == nullptr ? 0.0f : p.rb2->motion_prediction;
  if (!(mp1 > 0.0f || mp2 > 0.0f)) return u.prediction_distance;

  const quillet2d::Aabb box1 = p.co1.shape->aabb(p.co1.position).loosened(p.co1.contact_skin);
  const quillet2d::Aabb box2 = p.co2.shape->aabb(p.co2.position).loosened(p.co2.contact_skin);
  const Vector2 vel1 = predicted_velocity(p.rb1, u.inv_dt);
  const Vector2 vel2 = predicted_velocity(p.rb2, u.inv_dt);
  const bool overlap = !(box1.maxs.x < box2.mins.x || box2.maxs.x < box1.mins.x || box1.maxs.y < box2.mins.y ||
                         box2.maxs.y < box1.mins.y);
  if (!overlap) {
    const quillet2d::Aabb swept{box1.mins - box2.maxs, box1.maxs - box2.mins};
    const quillet2d::Ray ray{Point2::zeros(), vel2 - vel1};
    if (!swept.ray_toi(ray, 1.0f, true)) return std::nullopt;
  }
  return quillet2d::max_num(u.prediction_distance, (vel1 - vel2).norm() * u.dt);
}

// What every manifold of one pair gets in its solver data, formed once per pair. The combined
// coefficients only reach solver contacts, and most pair updates have no manifold point at all, so
// they are combined when the first manifold with points is reached.
struct PairSolverData {
  ManifoldFlags flags;
  int16_t relative_dominance;
  bool coefficients_ready = false;
  float friction = 0.0f;
  float restitution = 0.0f;

  void combine_coefficients_once(const PairSides& p) {
    if (coefficients_ready) return;
    friction = combine_coefficients(p.co1.friction, p.co1.friction_rule, p.co2.friction, p.co2.friction_rule);
    restitution =
        combine_coefficients(p.co1.restitution, p.co1.restitution_rule, p.co2.restitution, p.co2.restitution_rule);
    coefficients_ready = true;
  }
};

// Rebuilds one manifold's solver data; answers whether any solver contact was produced.
bool fill_solver_contacts(const ContactUpdate& u, const PairSides& p, PairSolverData& shared,
                          ContactManifold& manifold) {
  const Isometry world1 = manifold.subshape_pos1 ? p.co1.position * *manifold.subshape_pos1 : p.co1.position;
  const Isometry world2 = manifold.subshape_pos2 ? p.co2.position * *manifold.subshape_pos2 : p.co2.position;

  auto& data = manifold.data;
  data.solver_contacts.clear();
  set_index(data.body1, p.body1);
  set_index(data.body2, p.body2);
  data.flags = shared.flags;
  data.relative_dominance = shared.relative_dominance;
  data.normal = world1.rotation * manifold.local_n1;

  bool any = false;
  if (!manifold.points.empty()) shared.combine_coefficients_once(p);
  for (std::size_t i = 0; i < manifold.points.size(); ++i) {
    if (i >= 256) {
      auto logger = platform::log::get(LOG_TARGET);
      if (logger->should_log(spdlog::level::warn)) {
        logger->warn("A contact manifold cannot contain more than 255 contacts currently, dropping contact in excess.");
      }
      break;
    }
    const quillet2d::TrackedContact& point = manifold.points[i];
    const float d = point.dist - p.co1.contact_skin - p.co2.contact_skin;
    const Point2 p1 = world1.transform_point(point.local_p1);
    const Point2 p2 = world2.transform_point(point.local_p2);
    bool keep = d < u.prediction_distance;
    if (!keep) {
      // Farther than the prediction, but closing in fast enough to touch within the step.
      const Vector2 v1 = velocity_at(p.rb1, p1);
      const Vector2 v2 = velocity_at(p.rb2, p2);
      keep = d + u.dt * (v2 - v1).dot(data.normal) < u.prediction_distance;
    }
    if (!keep) continue;
    SolverContact contact;
    contact.contact_id = static_cast<uint8_t>(i);
    contact.point = (p1 + p2) / 2.0f;
    contact.tangent_velocity = Vector2::zeros();
    contact.dist = d;
    contact.friction = shared.friction;
    contact.restitution = shared.restitution;
    contact.warm_normal_impulse = point.data.warm_normal_impulse;
    contact.warm_friction_impulse = point.data.warm_friction_impulse;
    contact.is_new = point.data.normal_impulse == 0.0f;
    data.solver_contacts.push_back(contact);
    any = true;
  }
  return any;
}

// Brings one pair's manifolds and solver contacts up to date. False when the pair gets no contacts
// in this update (filtered out, or unable to meet within the step); the caller then clears it.
bool update_contact_pair(const ContactUpdate& u, ContactPair& pair, const PairSides& p) {
  if (u.joints_present && p.body1 && p.body2 && contacts_disabled_by_joints(u, *p.body1, *p.body2)) return false;
  if (!collision_types_pass(p.co1, p.co2, body_type_number(p.rb1), body_type_number(p.rb2))) return false;
  if (!p.co1.collision_groups.test(p.co2.collision_groups)) return false;

  ManifoldFlags flags = ManifoldFlags::solve();
  const uint32_t hook_flags = p.co1.hooks | p.co2.hooks;
  if ((hook_flags & HookFlags::FILTER_CONTACT_PAIRS) != 0) {
    const auto accepted = u.hooks.accept_contact_pair(
        pipeline::PairFilterInput{u.bodies, u.colliders, pair.collider1, pair.collider2, p.body1, p.body2});
    if (!accepted) return false;
    flags = *accepted;
  }
  // Such a pair still gets its manifolds and events; only the solver leaves it alone.
  if (!p.co1.solver_groups.test(p.co2.solver_groups)) flags.bits &= ~ManifoldFlags::SOLVE;
  if (((p.co1.changes | p.co2.changes) & ColliderChangeFlags::SHAPE) != 0) pair.workspace.reset();

  const Isometry pos12 = p.co1.position.inv_mul(p.co2.position);
  const std::optional<float> extent = prediction_extent(u, p);
  if (!extent) return false;

  const auto answer =
      u.dispatcher.contact_manifolds(pos12, *p.co1.shape, *p.co2.shape,
                                     p.co1.contact_skin + p.co2.contact_skin + *extent, pair.manifolds, pair.workspace);
  if (answer.is_unsupported()) {
    if (!pair.unsupported_reported) {
      warn_unsupported(p.co1, p.co2, pair.collider1, pair.collider2);
      pair.unsupported_reported = true;
    }
    for (ContactManifold& manifold : pair.manifolds) manifold.points.clear();
  }

  PairSolverData shared{flags, static_cast<int16_t>(effective_dominance(p.rb1) - effective_dominance(p.rb2))};

  pair.has_active_contacts = false;
  for (ContactManifold& manifold : pair.manifolds) {
    // Set from the contacts built here and not looked at again after the modification hook: a pair
    // whose contacts the hook empties still counts as touching.
    if (fill_solver_contacts(u, p, shared, manifold)) {
      pair.has_active_contacts = true;
    }
    if ((hook_flags & HookFlags::MODIFY_SOLVER_CONTACTS) != 0) {
      auto& data = manifold.data;
      std::vector<SolverContact> solver_contacts = std::move(data.solver_contacts);
      Vector2 normal = data.normal;
      uint32_t user_data = data.user_data;
      pipeline::ContactEditInput input{u.bodies, u.colliders, pair.collider1,  pair.collider2, p.body1,
                                       p.body2,  manifold,    solver_contacts, normal,         user_data};
      u.hooks.edit_solver_contacts(input);
      data.solver_contacts = std::move(solver_contacts);
      data.normal = normal;
      data.user_data = user_data;
    }
  }
  return true;
}

}  // namespace

void NarrowPhase::compute_contacts(float prediction_distance, float dt, const dynamics::RigidBodySet& bodies,
                                   const ColliderSet& colliders, const dynamics::ImpulseJointSet& impulse_joints,
                                   const dynamics::MultibodyJointSet& multibody_joints,
                                   std::span<const ColliderHandle> modified_colliders,
                                   const pipeline::PhysicsHooks& hooks, pipeline::PhysicsEvents& events) {
  if (modified_colliders.empty() || contact_graph_.graph().edge_count() == 0) return;
  const bool joints_present =
      impulse_joints.joint_graph().graph().edge_count() != 0 || !multibody_joints.body_links().entries().empty();
  const ContactUpdate update{prediction_distance, dt,    inv(dt),           bodies,        colliders, impulse_joints,
                             multibody_joints,    hooks, *query_dispatcher_, joints_present};

  // Every edge is looked at: most contact pairs are the moving bodies' own, and gathering the
  // modified colliders' edges first costs more than it saves.
  // Nothing in the pass adds or removes an edge, so the edge array is walked in place.
  for (auto& edge : contact_graph_.graph().edges_mut()) {
    ContactPair& pair = edge.payload;
    const Collider& co1 = colliders[pair.collider1];
    const Collider& co2 = colliders[pair.collider2];
    const bool had_contacts = pair.has_active_contacts;
    if (!needs_update(co1) && !needs_update(co2)) continue;

    const PairSides sides{co1, co2, parent_body(bodies, co1), parent_body(bodies, co2), parent_of(co1), parent_of(co2)};
    if (!update_contact_pair(update, pair, sides)) pair.clear();

    if (pair.has_active_contacts != had_contacts && collision_events_enabled(co1, co2)) {
      pair.started_sent = pair.has_active_contacts;
      const auto event = pair.has_active_contacts ? CollisionEvent::started(pair.collider1, pair.collider2, 0)
                                                  : CollisionEvent::stopped(pair.collider1, pair.collider2, 0);
      events.handle_collision_event(bodies, colliders, event, &pair);
    }
  }
}

void NarrowPhase::compute_intersections(const dynamics::RigidBodySet& bodies, const ColliderSet& colliders,
                                        std::span<const ColliderHandle> modified_colliders,
                                        const pipeline::PhysicsHooks& hooks, pipeline::PhysicsEvents& events) {
  if (modified_colliders.empty() || intersection_graph_.graph().edge_count() == 0) return;
  const quillet2d::PersistentQueryDispatcher& dispatcher = *query_dispatcher_;
  const auto& graph = intersection_graph_.graph();

  const auto update_edge = [&](uint32_t e) {
    const auto [source, target] = *graph.edge_endpoints(e);
    const ColliderHandle h1 = graph.node(source).payload;
    const ColliderHandle h2 = graph.node(target).payload;
    SensorPair& pair = intersection_graph_.graph().edge(e).payload;
    const Collider& co1 = colliders[h1];
    const Collider& co2 = colliders[h2];
    const bool was_overlapping = pair.overlapping;
    if (!needs_update(co1) && !needs_update(co2)) return;

    const PhysicsBody* rb1 = parent_body(bodies, co1);
    const PhysicsBody* rb2 = parent_body(bodies, co2);
    bool pass = collision_types_pass(co1, co2, body_type_number(rb1), body_type_number(rb2)) &&
                co1.collision_groups.test(co2.collision_groups);
    if (pass && ((co1.hooks | co2.hooks) & HookFlags::FILTER_INTERSECTION_PAIR) != 0) {
      pass = hooks.accept_sensor_pair(
          pipeline::PairFilterInput{bodies, colliders, h1, h2, parent_of(co1), parent_of(co2)});
    }

    if (pass) {
      const Isometry pos12 = co1.position.inv_mul(co2.position);
      const auto answer = dispatcher.intersection_test(pos12, *co1.shape, *co2.shape);
      if (answer.is_unsupported()) {
        if (!pair.unsupported_reported) {
          warn_unsupported(co1, co2, h1, h2);
          pair.unsupported_reported = true;
        }
        pair.overlapping = false;
      } else {
        pair.overlapping = *answer;
      }
    } else {
      pair.overlapping = false;
    }

    if (pair.overlapping != was_overlapping && collision_events_enabled(co1, co2)) {
      pair.started_sent = pair.overlapping;
      const auto event = pair.overlapping ? CollisionEvent::started(h1, h2, CollisionEventFlags::SENSOR_PAIR)
                                          : CollisionEvent::stopped(h1, h2, CollisionEventFlags::SENSOR_PAIR);
      events.handle_collision_event(bodies, colliders, event, nullptr);
    }
  };
  for_each_edge_to_update(intersection_graph_, collider_nodes_, &ColliderGraphNodes::sensor_node, colliders,
                          modified_colliders, edge_scratch_, update_edge);
}

void NarrowPhase::select_active_contacts(const dynamics::IslandManager& islands, const dynamics::RigidBodySet& bodies,
                                         std::vector<uint32_t>& out_contact_pairs,
                                         std::vector<ContactManifold*>& out_manifolds,
                                         std::vector<std::vector<uint32_t>>& out_island_manifolds) {
  // Filled afresh every step: nothing of an earlier step may reach the solver or the force events.
  out_contact_pairs.clear();
  out_manifolds.clear();
  const std::size_t island_count = islands.island_count();
  if (out_island_manifolds.size() < island_count) {
    platform::fatal("index out of bounds: fewer manifold lists than active islands");
  }
  for (std::size_t i = 0; i < island_count; ++i) out_island_manifolds[i].clear();

  const auto is_awake_dynamic = [](const PhysicsBody& b) { return b.is_dynamic() && !b.sleep.asleep; };

  // The island lists are not added to or removed in the pass: their count is read once.
  const std::span<std::vector<uint32_t>> island_lists(out_island_manifolds);
  const auto edges = contact_graph_.graph().edges_mut();
  for (uint32_t k = 0; k < edges.size(); ++k) {
    ContactPair& pair = edges[k].payload;
    bool taken = false;
    for (ContactManifold& manifold : pair.manifolds) {
      const auto& data = manifold.data;
      if (!data.flags.contains(ManifoldFlags::SOLVE) || data.solver_contacts.empty()) continue;
      const PhysicsBody* b1 = data.body1 ? &bodies[RigidBodyHandle{*data.body1}] : nullptr;
      const PhysicsBody* b2 = data.body2 ? &bodies[RigidBodyHandle{*data.body2}] : nullptr;

      bool active = false;
      std::size_t island = 0;
      if (b1 != nullptr && b2 != nullptr) {
        if (b1->is_dynamic()) {
          active = !b1->sleep.asleep && (!b2->is_dynamic() || !b2->sleep.asleep);
          island = b1->island_index;
        } else {
          active = is_awake_dynamic(*b2);
          island = b2->island_index;
        }
      } else if (b1 != nullptr) {
        active = is_awake_dynamic(*b1);
        island = b1->island_index;
      } else if (b2 != nullptr) {
        active = is_awake_dynamic(*b2);
        island = b2->island_index;
      }
      if (!active) continue;

      if (island >= island_lists.size()) {
        platform::fatal("index out of bounds: a body's island has no manifold list");
      }
      island_lists[island].push_back(static_cast<uint32_t>(out_manifolds.size()));
      out_manifolds.push_back(&manifold);
      taken = true;
    }
    if (taken) out_contact_pairs.push_back(k);
  }
}

const ContactPair* NarrowPhase::contact_pair(ColliderHandle collider1, ColliderHandle collider2) const {
  const ColliderGraphNodes* nodes1 = collider_nodes_.get(collider1.index);
  const ColliderGraphNodes* nodes2 = collider_nodes_.get(collider2.index);
  if (nodes1 == nullptr || nodes2 == nullptr) return nullptr;
  const auto item = contact_graph_.edge_between(nodes1->contact_node, nodes2->contact_node);
  return item ? &item->payload : nullptr;
}

const SensorPair* NarrowPhase::intersection_pair(ColliderHandle collider1, ColliderHandle collider2) const {
  const ColliderGraphNodes* nodes1 = collider_nodes_.get(collider1.index);
  const ColliderGraphNodes* nodes2 = collider_nodes_.get(collider2.index);
  if (nodes1 == nullptr || nodes2 == nullptr) return nullptr;
  const auto item = intersection_graph_.edge_between(nodes1->sensor_node, nodes2->sensor_node);
  return item ? &item->payload : nullptr;
}

const ContactPair& NarrowPhase::contact_pair_at_index(uint32_t index) const {
  return contact_graph_.graph().edge(index).payload;
}

}  // namespace tavorn2d::geometry
