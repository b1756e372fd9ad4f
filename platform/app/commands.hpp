// Deferred world changes written by systems: spawns, component inserts and removals, despawns,
// parent/child links, resources and arbitrary closures. They take effect in order at the end of the
// running schedule or at an explicit flush. Commands on an entity that is gone by then do nothing.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/app/command_queue.hpp"
#include "platform/app/world.hpp"

namespace platform::app {

class Commands;

class EntityCommands {
 public:
  EntityCommands(Commands& commands, Entity id) : commands_(&commands), id_(id) {}

  Entity id() const { return id_; }

  template <typename C>
  EntityCommands& insert(C component);
  template <typename C>
  EntityCommands& remove();
  EntityCommands& despawn();
  EntityCommands& despawn_recursive();
  // Appends `child` to this entity's children (see World::add_child).
  EntityCommands& add_child(Entity child);
  // Appends the children in the given order.
  EntityCommands& push_children(std::vector<Entity> children);
  EntityCommands& set_parent(Entity parent);
  EntityCommands& remove_parent();

 private:
  Commands* commands_;
  Entity id_;
};

class Commands {
 public:
  Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

  // The new entity's id is usable at once; the entity exists once the commands are applied.
  template <typename... C>
  EntityCommands spawn(C... components) {
    Entity id = world_->reserve_entity();
    queue_->push([id, ... cs = std::move(components)](World& w) mutable {
      w.spawn_reserved(id);
      (w.insert(id, std::move(cs)), ...);
    });
    return EntityCommands(*this, id);
  }

  EntityCommands entity(Entity id) { return EntityCommands(*this, id); }

  template <typename R>
  void insert_resource(R resource) {
    queue_->insert_resource(std::move(resource));
  }
  template <typename R>
  void remove_resource() {
    queue_->remove_resource<R>();
  }
  // A closure run with full access to the world when the commands are applied.
  template <typename F>
  void add(F&& f) {
    queue_->push(std::forward<F>(f));
  }
  // Moves a whole queue (for instance a finished task's) to the end of the deferred commands.
  void append(CommandQueue&& queue) { queue_->append(std::move(queue)); }

 private:
  World* world_;
  CommandQueue* queue_;
};

template <typename C>
EntityCommands& EntityCommands::insert(C component) {
  commands_->add([id = id_, c = std::move(component)](World& w) mutable { w.insert(id, std::move(c)); });
  return *this;
}

template <typename C>
EntityCommands& EntityCommands::remove() {
  commands_->add([id = id_](World& w) { w.remove<C>(id); });
  return *this;
}

inline Commands World::commands() { return Commands(*this, pending_); }

template <typename R>
void CommandQueue::insert_resource(R resource) {
  push([r = std::move(resource)](World& w) mutable { w.insert_resource(std::move(r)); });
}

template <typename R>
void CommandQueue::remove_resource() {
  push([](World& w) { w.remove_resource<R>(); });
}

template <typename... C>
void CommandQueue::spawn(C... components) {
  push([... cs = std::move(components)](World& w) mutable { w.spawn(std::move(cs)...); });
}

template <typename F>
System make_system(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_invocable_v<Fn&, World&, Commands&>) {
    return [fn = Fn(std::forward<F>(f))](World& w) mutable {
      Commands commands = w.commands();
      fn(w, commands);
    };
  } else {
    static_assert(std::is_invocable_v<Fn&, World&>, "a system takes (World&) or (World&, Commands&)");
    return System(std::forward<F>(f));
  }
}

}  // namespace platform::app
