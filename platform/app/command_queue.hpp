// An ordered list of world changes that owns its payloads. Built anywhere, including on a worker
// thread that has no access to the world; applied on the world's thread, in order. Dropping a queue
// unapplied changes nothing.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/app/unique_function.hpp"

namespace platform::app {

class World;

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(CommandQueue&&) noexcept = default;
  CommandQueue& operator=(CommandQueue&&) noexcept = default;

  // Any change, with full access to the world.
  template <typename F>
  void push(F&& f) {
    commands_.emplace_back(std::forward<F>(f));
  }

  // Moves every command of `other` to the end of this queue, in order.
  void append(CommandQueue&& other);

  template <typename R>
  void insert_resource(R resource);
  template <typename R>
  void remove_resource();
  template <typename... C>
  void spawn(C... components);

  bool empty() const { return commands_.empty(); }
  std::size_t size() const { return commands_.size(); }

  // Runs the commands in order and leaves the queue empty.
  void apply(World& world);

 private:
  std::vector<UniqueFunction<void(World&)>> commands_;
};

}  // namespace platform::app
