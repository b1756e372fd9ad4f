// Background tasks collected by handle_tasks: finished queues reach the world at the frame's flush, in
// the order found, each followed by the despawn of its entity; unfinished tasks wait untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "game/core/bg_compute.hpp"
#include "game/core/components.hpp"
#include "platform/app/app.hpp"

namespace {

using platform::app::App;
using platform::app::CommandQueue;
using platform::app::Entity;
using platform::app::World;
using kestrava::components::Compute;
using Output = std::optional<CommandQueue>;

struct Trail {
  std::vector<std::string> lines;
};

App app_with_handle_tasks() {
  App app;
  app.insert_resource(Trail{});
  app.add_systems(platform::app::Update, kestrava::bg_compute::handle_tasks);
  return app;
}

size_t tasks_alive(World& world) { return world.query<Entity, const Compute>().size(); }

// A command that notes its name and how many task entities are alive when it runs.
CommandQueue noting(std::vector<std::string> names) {
  CommandQueue queue;
  for (auto& name : names) {
    queue.push([name](World& w) {
      w.resource<Trail>().lines.push_back(name + " " + std::to_string(tasks_alive(w)));
    });
  }
  return queue;
}

template <class F>
Entity spawn_task(World& world, F body) {
  auto task = world.resource<platform::app::TaskPool>().spawn(std::move(body));
  return world.spawn(Compute{std::move(task)});
}

void wait_finished(World& world, Entity e) {
  while (!world.get<Compute>(e)->task.is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(HandleTasks, FinishedQueuesApplyAtOneFlushInOrderEachFollowedByItsDespawn) {
  App app = app_with_handle_tasks();
  World& w = app.world();
  const Entity a = spawn_task(w, [] { return Output(noting({"a1", "a2"})); });
  const Entity b = spawn_task(w, [] { return Output(noting({"b1"})); });
  wait_finished(w, a);
  wait_finished(w, b);
  EXPECT_TRUE(w.resource<Trail>().lines.empty());
  app.update();
  // a's commands run while both entities live; a's despawn comes before b's commands.
  EXPECT_EQ(w.resource<Trail>().lines, (std::vector<std::string>{"a1 2", "a2 2", "b1 1"}));
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_FALSE(w.is_alive(b));
}

TEST(HandleTasks, NoOutputOrAnEmptyQueueOnlyDespawns) {
  App app = app_with_handle_tasks();
  World& w = app.world();
  const Entity none = spawn_task(w, [] { return Output(); });
  const Entity empty = spawn_task(w, [] { return Output(CommandQueue{}); });
  wait_finished(w, none);
  wait_finished(w, empty);
  app.update();
  EXPECT_FALSE(w.is_alive(none));
  EXPECT_FALSE(w.is_alive(empty));
  EXPECT_TRUE(w.resource<Trail>().lines.empty());
}

TEST(HandleTasks, AnUnfinishedTaskIsLeftForALaterFrame) {
  App app = app_with_handle_tasks();
  World& w = app.world();
  std::promise<void> release;
  const Entity e = spawn_task(w, [gate = release.get_future().share()] {
    gate.wait();
    return Output(noting({"late"}));
  });
  app.update();
  app.update();
  EXPECT_TRUE(w.is_alive(e));
  EXPECT_TRUE(w.resource<Trail>().lines.empty());
  release.set_value();
  wait_finished(w, e);
  app.update();
  EXPECT_EQ(w.resource<Trail>().lines, (std::vector<std::string>{"late 1"}));
  EXPECT_FALSE(w.is_alive(e));
}

}  // namespace
