// The world: entities with generational ids, components in one sparse set per type, resources (one
// value per type), event queues, the deferred command queue and the registered schedules.
// Everything here runs on one thread; worker threads reach the world only through command queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/app/command_queue.hpp"
#include "platform/app/entity.hpp"
#include "platform/app/events.hpp"
#include "platform/app/hierarchy.hpp"
#include "platform/app/schedule.hpp"
#include "platform/app/sparse_set.hpp"

namespace platform::app {

class Commands;

// Query terms, besides a component type C (mutable access) and `const C` (read access):
template <typename C>
struct With {};  // the entity must have C; C is not fetched
template <typename C>
struct Without {};  // the entity must not have C
template <typename C>
struct Opt {};  // fetched as a pointer, null when the entity lacks C

namespace detail {

template <typename T>
struct Term;

template <typename T, typename... A>
T construct(A&&... args) {
  if constexpr (std::is_constructible_v<T, A...>) {
    return T(std::forward<A>(args)...);
  } else {
    return T{std::forward<A>(args)...};
  }
}

struct ResourceBase {
  virtual ~ResourceBase() = default;
};

template <typename R>
struct ResourceBox final : ResourceBase {
  template <typename... A>
  explicit ResourceBox(A&&... args) : value(construct<R>(std::forward<A>(args)...)) {}
  R value;
};

[[noreturn]] void missing(std::string_view what, const std::type_info& type);

}  // namespace detail

class World {
 public:
  World() = default;
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Nothing points into a world from outside a running system, so it may move (an App is returned
  // from the function that builds it).
  World(World&&) noexcept = default;
  World& operator=(World&&) noexcept = default;

  // ---- entities

  Entity spawn_empty();
  template <typename... C>
  Entity spawn(C... components) {
    Entity e = spawn_empty();
    (insert(e, std::move(components)), ...);
    return e;
  }
  // Hands out an id now that becomes a live entity only when spawn_reserved is called with it
  // (deferred spawns use this so later commands can name the entity).
  Entity reserve_entity();
  bool spawn_reserved(Entity e);

  bool is_alive(Entity e) const;
  // Removes the entity and its components; its children lose their parent. False when already gone.
  bool despawn(Entity e);
  // Removes the entity and all its descendants. False when the entity was already gone.
  bool despawn_recursive(Entity e);
  std::size_t entity_count() const { return alive_count_; }
  // Live entities in slot order.
  std::vector<Entity> entities() const;

  // ---- components

  // Adds or replaces the component. False (and nothing changes) when the entity is not alive.
  template <typename C>
  bool insert(Entity e, C component) {
    static_assert(!std::is_const_v<C> && !std::is_reference_v<C>);
    if (!is_alive(e)) return false;
    storage<C>().insert(e, std::move(component));
    return true;
  }

  template <typename C>
  std::optional<C> remove(Entity e) {
    auto* s = find_storage<C>();
    if (!s || !is_alive(e)) return std::nullopt;
    return s->take(e.index);
  }

  template <typename C>
  C* get(Entity e) {
    auto* s = find_storage<C>();
    return s && is_alive(e) ? s->get(e.index) : nullptr;
  }
  template <typename C>
  const C* get(Entity e) const {
    const auto* s = find_storage<C>();
    return s && is_alive(e) ? s->get(e.index) : nullptr;
  }
  template <typename C>
  bool has(Entity e) const {
    return get<C>(e) != nullptr;
  }

  // Every live entity that matches all terms, as tuples of the fetched terms in the order given:
  // Entity -> Entity, C -> C&, const C -> const C&, Opt<C> -> C*, With/Without -> nothing.
  // The rows are collected up front; a reference in them stays valid until its component type is
  // inserted or removed on any entity, so structural changes belong in deferred commands.
  template <typename... Ts>
  auto query();

  // The fetched terms of one entity, or none when it is gone or does not match.
  template <typename... Ts>
  auto query_one(Entity e);

  // Calls f with the fetched terms of every matching entity, as query() would give them, but walks
  // the storage in place instead of collecting rows, so it allocates nothing: for systems that run
  // every frame. At least one term must require a component. f must not add or remove components or
  // entities (queue those as commands).
  template <typename... Ts, typename F>
  void for_each(F&& f);

  // ---- resources

  template <typename R>
  R& insert_resource(R resource) {
    return emplace_resource<R>(std::move(resource));
  }
  // Builds the resource in place (for types that cannot move); replaces an earlier value.
  template <typename R, typename... A>
  R& emplace_resource(A&&... args) {
    auto box = std::make_unique<detail::ResourceBox<R>>(std::forward<A>(args)...);
    R& ref = box->value;
    auto& slot = resources_[typeid(R)];
    if (!slot) resource_order_.push_back(typeid(R));
    std::unique_ptr<detail::ResourceBase> old = std::move(slot);
    slot = std::move(box);
    return ref;
  }
  // Inserts a default value when the resource is missing.
  template <typename R>
  R& init_resource() {
    if (R* r = get_resource<R>()) return *r;
    return emplace_resource<R>();
  }
  template <typename R>
  std::optional<R> remove_resource() {
    auto it = resources_.find(typeid(R));
    if (it == resources_.end()) return std::nullopt;
    std::unique_ptr<detail::ResourceBase> box = std::move(it->second);
    resources_.erase(it);
    std::erase(resource_order_, std::type_index(typeid(R)));
    return std::optional<R>(std::move(static_cast<detail::ResourceBox<R>&>(*box).value));
  }
  template <typename R>
  R* get_resource() {
    auto it = resources_.find(typeid(R));
    return it == resources_.end() ? nullptr : &static_cast<detail::ResourceBox<R>&>(*it->second).value;
  }
  template <typename R>
  const R* get_resource() const {
    auto it = resources_.find(typeid(R));
    return it == resources_.end() ? nullptr : &static_cast<const detail::ResourceBox<R>&>(*it->second).value;
  }
  template <typename R>
  bool contains_resource() const {
    return resources_.contains(typeid(R));
  }
  // The resource; a missing one is a programming error and stops the program.
  template <typename R>
  R& resource() {
    if (R* r = get_resource<R>()) return *r;
    detail::missing("resource", typeid(R));
  }
  template <typename R>
  const R& resource() const {
    if (const R* r = get_resource<R>()) return *r;
    detail::missing("resource", typeid(R));
  }

  // ---- events

  // Registers the queue and its buffer swap at the start of every frame; once per type.
  template <typename E>
  void add_event() {
    if (contains_resource<Events<E>>()) return;
    init_resource<Events<E>>();
    add_systems(CoreSchedule::First, systems([](World& w) { w.resource<Events<E>>().update(); }));
  }
  template <typename E>
  Events<E>& events() {
    if (auto* ev = get_resource<Events<E>>()) return *ev;
    detail::missing("event type", typeid(E));
  }
  template <typename E>
  void send(E event) {
    events<E>().send(std::move(event));
  }
  template <typename E>
  std::vector<std::reference_wrapper<const E>> read(EventReader<E>& reader) {
    return reader.read(events<E>());
  }

  // ---- parent and child

  // Makes `child` the last child of `parent`, leaving its previous parent. A child that is already
  // there keeps its place. False when either is gone, they are the same, or `child` is an ancestor
  // of `parent`.
  bool add_child(Entity parent, Entity child);
  // Places `child` at `index` among the children of `parent` (clamped to the end).
  bool insert_child(Entity parent, std::size_t index, Entity child);
  bool remove_parent(Entity child);
  std::optional<Entity> parent(Entity e) const;
  std::span<const Entity> children(Entity e) const;

  // ---- deferred commands

  // A writer into the world's deferred queue; applied at the end of the running schedule or at flush.
  Commands commands();
  // Applies the queued commands in order, including those that the commands themselves queue.
  void flush();

  // ---- schedules

  void add_systems(const ScheduleLabel& label, SystemGroup group);
  // Runs every group of the schedule in registration order, then applies the deferred commands.
  // False when nothing was ever registered under the label.
  bool run_schedule(const ScheduleLabel& label);

 private:
  template <typename... Ts>
  const StorageBase* driving_storage(bool& none) const;
  enum class SlotState : uint8_t { Free, Reserved, Alive };
  struct Slot {
    uint32_t generation = 0;
    SlotState state = SlotState::Free;
  };

  Entity allocate(SlotState state);
  void release(uint32_t index);
  void detach_from_parent(Entity child);
  bool is_ancestor(Entity maybe_ancestor, Entity e) const;

  template <typename C>
  SparseSet<C>& storage() {
    auto& slot = storages_[typeid(C)];
    if (!slot) slot = std::make_unique<SparseSet<C>>();
    return static_cast<SparseSet<C>&>(*slot);
  }
  template <typename C>
  SparseSet<C>* find_storage() {
    auto it = storages_.find(typeid(C));
    return it == storages_.end() ? nullptr : static_cast<SparseSet<C>*>(it->second.get());
  }
  template <typename C>
  const SparseSet<C>* find_storage() const {
    auto it = storages_.find(typeid(C));
    return it == storages_.end() ? nullptr : static_cast<const SparseSet<C>*>(it->second.get());
  }
  const StorageBase* find_storage(std::type_index type) const {
    auto it = storages_.find(type);
    return it == storages_.end() ? nullptr : it->second.get();
  }

  template <typename T>
  friend struct detail::Term;

  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::size_t alive_count_ = 0;
  std::map<std::type_index, std::unique_ptr<StorageBase>> storages_;
  std::map<std::type_index, std::unique_ptr<detail::ResourceBase>> resources_;
  std::vector<std::type_index> resource_order_;
  CommandQueue pending_;
  std::map<ScheduleLabel, std::vector<SystemGroup>> schedules_;
  std::set<ScheduleLabel> running_;
};

namespace detail {

// A component fetched for writing.
template <typename T>
struct Term {
  using Component = T;
  using Row = std::tuple<T&>;
  static constexpr bool kNarrows = true;  // only entities with the component can match
  static bool matches(const World& w, Entity e) { return w.has<T>(e); }
  static Row fetch(World& w, Entity e) { return Row(*w.get<T>(e)); }
};

template <typename T>
struct Term<const T> {
  using Component = T;
  using Row = std::tuple<const T&>;
  static constexpr bool kNarrows = true;
  static bool matches(const World& w, Entity e) { return w.has<T>(e); }
  static Row fetch(World& w, Entity e) { return Row(*w.get<T>(e)); }
};

template <>
struct Term<Entity> {
  using Component = void;
  using Row = std::tuple<Entity>;
  static constexpr bool kNarrows = false;
  static bool matches(const World&, Entity) { return true; }
  static Row fetch(World&, Entity e) { return Row(e); }
};

template <typename T>
struct Term<With<T>> {
  using Component = T;
  using Row = std::tuple<>;
  static constexpr bool kNarrows = true;
  static bool matches(const World& w, Entity e) { return w.has<T>(e); }
  static Row fetch(World&, Entity) { return {}; }
};

template <typename T>
struct Term<Without<T>> {
  using Component = void;
  using Row = std::tuple<>;
  static constexpr bool kNarrows = false;
  static bool matches(const World& w, Entity e) { return !w.has<T>(e); }
  static Row fetch(World&, Entity) { return {}; }
};

template <typename T>
struct Term<Opt<T>> {
  using Component = void;
  using Row = std::tuple<T*>;
  static constexpr bool kNarrows = false;
  static bool matches(const World&, Entity) { return true; }
  static Row fetch(World& w, Entity e) { return Row(w.get<std::remove_const_t<T>>(e)); }
};

}  // namespace detail

// The smallest storage among the terms that require a component, which a query walks; null when no
// term requires one, and `none` set when a required component has no storage at all (nothing matches).
template <typename... Ts>
const StorageBase* World::driving_storage(bool& none) const {
  const StorageBase* driver = nullptr;
  auto consider = [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (detail::Term<T>::kNarrows) {
      const StorageBase* s = find_storage(typeid(typename detail::Term<T>::Component));
      if (!s) {
        none = true;
      } else if (!driver || s->size() < driver->size()) {
        driver = s;
      }
    }
  };
  (consider(std::type_identity<Ts>{}), ...);
  return driver;
}

template <typename... Ts>
auto World::query() {
  using Row = decltype(std::tuple_cat(std::declval<typename detail::Term<Ts>::Row>()...));
  std::vector<Row> rows;

  bool none = false;
  const StorageBase* driver = driving_storage<Ts...>(none);
  if (none) return rows;

  std::vector<Entity> candidates;
  if (driver) {
    candidates.assign(driver->entities().begin(), driver->entities().end());
  } else {
    candidates = entities();
  }
  for (Entity e : candidates) {
    if ((detail::Term<Ts>::matches(*this, e) && ...)) {
      rows.push_back(std::tuple_cat(detail::Term<Ts>::fetch(*this, e)...));
    }
  }
  return rows;
}

template <typename... Ts, typename F>
void World::for_each(F&& f) {
  static_assert((detail::Term<Ts>::kNarrows || ...), "for_each needs a term that requires a component");
  bool none = false;
  const StorageBase* driver = driving_storage<Ts...>(none);
  if (none) return;
  for (Entity e : driver->entities()) {
    if ((detail::Term<Ts>::matches(*this, e) && ...)) {
      std::apply(f, std::tuple_cat(detail::Term<Ts>::fetch(*this, e)...));
    }
  }
}

template <typename... Ts>
auto World::query_one(Entity e) {
  using Row = decltype(std::tuple_cat(std::declval<typename detail::Term<Ts>::Row>()...));
  std::optional<Row> row;
  if (is_alive(e) && (detail::Term<Ts>::matches(*this, e) && ...)) {
    row.emplace(std::tuple_cat(detail::Term<Ts>::fetch(*this, e)...));
  }
  return row;
}

}  // namespace platform::app
