// Entity bookkeeping, the parent/child links and schedule running of the world.
#include "platform/app/world.hpp"

#include <algorithm>
#include <string>

#include "platform/app/commands.hpp"
#include "platform/fatal.hpp"

namespace platform::app {

namespace detail {

// Keeps entities in reusable slots, links parents with children, and runs schedules and deferred
// commands. An id pairs a slot index with a generation, and releasing a slot raises its
// generation, so old ids stop matching. Linking and unlinking change the Parent and Children
// components together. A schedule run ends with a flush that applies the queued commands, and the
// entity commands at the end of the file are closures that call back into the world by id.
void missing(std::string_view what, const std::type_info& type) {
  platform::fatal(std::string("missing ") + std::string(what) + ": " + type.name());
}

}  // namespace detail

World::~World() {
  // Unapplied commands may own payloads that expect the world; drop them first, then the entities,
  // then the resources newest first so a resource never outlives one inserted before it.
  pending_ = CommandQueue{};
  storages_.clear();
  for (auto it = resource_order_.rbegin(); it != resource_order_.rend(); ++it) resources_.erase(*it);
}

// Reuses the most recently freed slot, whose generation release already raised, before growing the
// table. Reserved slots are not counted as alive.
Entity World::allocate(SlotState state) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{});
  }
  slots_[index].state = state;
  if (state == SlotState::Alive) ++alive_count_;
  return Entity{index, slots_[index].generation};
}

// Storages are keyed by slot index alone, so callers erase the components first; otherwise the
// next entity in this slot would inherit them.
void World::release(uint32_t index) {
  Slot& slot = slots_[index];
  if (slot.state == SlotState::Alive) --alive_count_;
  slot.state = SlotState::Free;
  // A slot whose generation would wrap is retired, so an old id can never come back to life.
  if (++slot.generation != 0) free_.push_back(index);
}

Entity World::spawn_empty() { return allocate(SlotState::Alive); }

Entity World::reserve_entity() { return allocate(SlotState::Reserved); }

// Succeeds once per reserved id: a second call finds the slot Alive and returns false.
bool World::spawn_reserved(Entity e) {
  if (e.index >= slots_.size()) return false;
  Slot& slot = slots_[e.index];
  if (slot.generation != e.generation || slot.state != SlotState::Reserved) return false;
  slot.state = SlotState::Alive;
  ++alive_count_;
  return true;
}

bool World::is_alive(Entity e) const {
  return e.index < slots_.size() && slots_[e.index].generation == e.generation &&
         slots_[e.index].state == SlotState::Alive;
}

std::vector<Entity> World::entities() const {
  std::vector<Entity> out;
  out.reserve(alive_count_);
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].state == SlotState::Alive) out.push_back(Entity{i, slots_[i].generation});
  }
  return out;
}

void World::detach_from_parent(Entity child) {
  auto link = remove<Parent>(child);
  if (!link) return;
  if (auto* siblings = get<Children>(link->entity)) {
    std::erase(siblings->entities, child);
    // An emptied list is removed, so after a detach an entity has Children only while it has a
    // child.
    if (siblings->entities.empty()) remove<Children>(link->entity);
  }
}

bool World::despawn(Entity e) {
  if (!is_alive(e)) return false;
  // The links must be undone while the entity is still alive, because remove and get find nothing
  // on a dead one, and before the loop below wipes its Parent and Children.
  detach_from_parent(e);
  if (auto kids = remove<Children>(e)) {
    for (Entity child : kids->entities) remove<Parent>(child);
  }
  for (auto& [type, storage] : storages_) storage->erase(e.index);
  release(e.index);
  return true;
}

bool World::despawn_recursive(Entity e) {
  if (!is_alive(e)) return false;
  detach_from_parent(e);
  // The whole subtree is listed before anything is erased, since erasing would destroy the child
  // lists still to be read. Only the top entity needed detaching; the links below it vanish with
  // both of their ends.
  std::vector<Entity> doomed{e};
  std::vector<bool> listed(slots_.size(), false);
  listed[e.index] = true;
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    if (const auto* kids = get<Children>(doomed[i])) {
      for (Entity child : kids->entities) {
        // Links are kept consistent, but never follow one into a gone or already listed entity.
        if (is_alive(child) && !listed[child.index]) {
          listed[child.index] = true;
          doomed.push_back(child);
        }
      }
    }
  }
  for (Entity d : doomed) {
    for (auto& [type, storage] : storages_) storage->erase(d.index);
    release(d.index);
  }
  return true;
}

bool World::is_ancestor(Entity maybe_ancestor, Entity e) const {
  // A chain of distinct parents cannot be longer than the slot table, so the count ends the loop
  // even if the links form a cycle.
  std::size_t guard = slots_.size();
  for (const Parent* p = get<Parent>(e); p && guard > 0; p = get<Parent>(p->entity), --guard) {
    if (p->entity == maybe_ancestor) return true;
  }
  return false;
}

bool World::insert_child(Entity parent, std::size_t index, Entity child) {
  // Putting an ancestor under its own descendant would close a cycle, so that is refused before
  // any link is touched.
  if (!is_alive(parent) || !is_alive(child) || parent == child || is_ancestor(child, parent)) return false;
  // An existing child is not moved, whatever `index` says.
  if (const Parent* p = get<Parent>(child); p && p->entity == parent) return true;
  detach_from_parent(child);
  if (!has<Children>(parent)) insert(parent, Children{});
  // Taken only after the detach and the insert above, as both can move values in the Children
  // storage. Inserting the Parent below touches a different storage.
  auto& list = get<Children>(parent)->entities;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), child);
  insert(child, Parent{parent});
  return true;
}

bool World::add_child(Entity parent, Entity child) {
  // The largest index is clamped to the list size, which appends.
  return insert_child(parent, static_cast<std::size_t>(-1), child);
}

bool World::remove_parent(Entity child) {
  if (!has<Parent>(child)) return false;
  detach_from_parent(child);
  return true;
}

std::optional<Entity> World::parent(Entity e) const {
  if (const Parent* p = get<Parent>(e)) return p->entity;
  return std::nullopt;
}

std::span<const Entity> World::children(Entity e) const {
  if (const Children* c = get<Children>(e)) return c->entities;
  return {};
}

void World::flush() {
  while (!pending_.empty()) {
    // Taking the queue out first lets running commands queue more without disturbing the batch. If
    // A and B are queued and A queues C, the order is A, B, C.
    CommandQueue batch = std::move(pending_);
    pending_ = CommandQueue{};
    batch.apply(*this);
  }
}

void World::add_systems(const ScheduleLabel& label, SystemGroup group) {
  // Adding a group could reallocate the vector that run_schedule is looping over.
  if (running_.contains(label)) platform::fatal("systems added to a schedule while it runs");
  schedules_[label].push_back(std::move(group));
}

bool World::run_schedule(const ScheduleLabel& label) {
  auto it = schedules_.find(label);
  // An unknown label returns before the flush, so pending commands stay queued.
  if (it == schedules_.end()) return false;
  if (!running_.insert(label).second) platform::fatal("schedule run from inside itself");
  for (SystemGroup& group : it->second) {
    // Checked just before the group runs, so direct changes by earlier groups count, but their
    // queued commands do not unless something flushed them. The first false condition skips the
    // rest.
    bool allowed = std::all_of(group.conditions.begin(), group.conditions.end(),
                               [this](Condition& c) { return c(*this); });
    if (!allowed) continue;
    for (System& system : group.systems) system(*this);
  }
  // Cleared before the flush, so a command may run this same schedule or add systems to it.
  running_.erase(label);
  flush();
  return true;
}

void flush_commands(World& world) { world.flush(); }

void CommandQueue::append(CommandQueue&& other) {
  // Appending to itself would grow the vector during the loop over it.
  if (&other == this) return;
  for (auto& command : other.commands_) commands_.push_back(std::move(command));
  other.commands_.clear();
}

void CommandQueue::apply(World& world) {
  auto batch = std::move(commands_);
  commands_.clear();
  for (auto& command : batch) command(world);
}

// Commands whose bodies need the world's full definition.
EntityCommands& EntityCommands::despawn() {
  // The id is captured by value, so the closure does not depend on this object when it runs. If
  // the entity is gone by then, despawn returns false and nothing happens.
  commands_->add([id = id_](World& w) { w.despawn(id); });
  return *this;
}

EntityCommands& EntityCommands::despawn_recursive() {
  commands_->add([id = id_](World& w) { w.despawn_recursive(id); });
  return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
  commands_->add([id = id_, child](World& w) { w.add_child(id, child); });
  return *this;
}

EntityCommands& EntityCommands::push_children(std::vector<Entity> children) {
  commands_->add([id = id_, kids = std::move(children)](World& w) {
    // Children are appended in the given order; one already under this parent keeps its place.
    for (Entity child : kids) w.add_child(id, child);
  });
  return *this;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
  // The roles swap here: this entity is the child. A refused link, such as to its own descendant,
  // leaves the old parent in place.
  commands_->add([id = id_, parent](World& w) { w.add_child(parent, id); });
  return *this;
}

EntityCommands& EntityCommands::remove_parent() {
  commands_->add([id = id_](World& w) { w.remove_parent(id); });
  return *this;
}

}  // namespace platform::app
