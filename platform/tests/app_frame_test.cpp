/*
 * Checks the order in which an app frame runs its schedules, how long events stay readable, how
 * game time drives fixed ticks, and how results of background tasks reach the world. The app tests
 * use a fixed time step per update, so tick counts do not depend on the machine's clock. Systems
 * record what they saw in the Log resource or in local variables captured by reference, and the
 * tests compare these records with exact expectations after calling update. The task tests use
 * real threads, so they wait for completion instead of expecting it in a given frame.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/app.hpp"

namespace {

using namespace platform::app;
using namespace std::chrono_literals;

enum class Flow : uint8_t { Loading, Menu, Play };

struct Log {
  std::vector<std::string> lines;
};
struct Built {
  int value = 0;
};
struct Ping {
  int n = 0;
};

// Each update advances time by `frame`, whatever really elapsed. The default of 10ms equals one
// fixed tick. Log is added here because note() expects it to exist.
App manual_app(Duration frame = 10ms) {
  App app;
  app.insert_resource(TimeUpdateStrategy{frame});
  app.init_resource<Log>();
  return app;
}

void note(World& w, std::string line) { w.resource<Log>().lines.push_back(std::move(line)); }

TEST(AppFrame, StateRequestedInUpdateExitsAndEntersNextFrame) {
  App app = manual_app();
  app.init_state(Flow::Menu);
  app.add_systems(on_enter(Flow::Menu), [](World& w) { note(w, "enter menu"); });
  app.add_systems(on_exit(Flow::Menu), [](World& w) { note(w, "exit menu"); });
  app.add_systems(on_enter(Flow::Play), [](World& w) { note(w, "enter play"); });
  app.add_systems(PreUpdate, [](World& w) { note(w, "pre-update"); });
  // The condition covers both systems. The first one's request waits for the next frame's
  // transition, so the state is still Menu when the second runs and "menu update" is logged.
  app.add_systems(Update, systems([](World& w) { w.resource<NextState<Flow>>().set(Flow::Play); },
                                  [](World& w) { note(w, "menu update"); })
                              .run_if(in_state(Flow::Menu)));
  app.add_systems(Update, systems([](World& w) { note(w, "play update"); }).run_if(in_state(Flow::Play)));

  // The first update also enters the initial state, after PreUpdate and with no exit before it.
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines,
            (std::vector<std::string>{"pre-update", "enter menu", "menu update"}));
  EXPECT_EQ(app.world().resource<State<Flow>>().get(), Flow::Menu);

  app.world().resource<Log>().lines.clear();
  // The transition falls between PreUpdate and Update, so the Menu systems no longer run in this
  // frame and the Play system already does.
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines,
            (std::vector<std::string>{"pre-update", "exit menu", "enter play", "play update"}));
  EXPECT_EQ(app.world().resource<State<Flow>>().get(), Flow::Play);

  // The later of two requests wins; a request for the current value leaves and enters nothing.
  app.world().resource<Log>().lines.clear();
  app.world().resource<NextState<Flow>>().set(Flow::Menu);
  app.world().resource<NextState<Flow>>().set(Flow::Play);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"pre-update", "play update"}));
}

TEST(AppFrame, FlushInsideEnterChainMakesNewResourceVisible) {
  App app = manual_app();
  app.init_state(Flow::Loading);
  // Inserting through Commands only queues the change; `look` sees the resource once the queue has
  // been applied.
  auto insert = [](World&, Commands& c) { c.insert_resource(Built{42}); };
  auto look = [](World& w) {
    const Built* b = w.get_resource<Built>();
    note(w, b ? "saw " + std::to_string(b->value) : "saw nothing");
  };
  app.add_systems(on_enter(Flow::Menu), systems(insert, look));
  app.add_systems(on_enter(Flow::Play), systems(insert, flush_commands, look));
  app.add_systems(Update, [](World& w) { note(w, w.contains_resource<Built>() ? "update has it" : "update lacks it"); });

  app.world().resource<NextState<Flow>>().set(Flow::Menu);
  app.update();
  // Without a flush the resource only appears when the enter schedule ends.
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"saw nothing", "update has it"}));

  // Without this removal, `look` would find the Built left from the first half, and the second
  // half would prove nothing about the flush.
  app.world().remove_resource<Built>();
  app.world().resource<Log>().lines.clear();
  app.world().resource<NextState<Flow>>().set(Flow::Play);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"saw 42", "update has it"}));
}

TEST(AppFrame, EventIsReadableInTwoFramesThenGone) {
  App app = manual_app();
  app.add_event<Ping>();
  int frame = 0;
  std::vector<int> buffered_per_frame;
  std::vector<int> read_per_frame;
  // Sends one event, in the second frame; `frame` is the loop variable below, seen by reference.
  app.add_systems(Update, [&frame](World& w) {
    if (frame == 1) w.send(Ping{1});
  });
  // The reader lives inside the mutable lambda, so its position carries over from frame to frame.
  app.add_systems(PostUpdate, [&, reader = EventReader<Ping>{}](World& w) mutable {
    buffered_per_frame.push_back(static_cast<int>(w.events<Ping>().all().size()));
    read_per_frame.push_back(static_cast<int>(w.read(reader).size()));
  });
  for (frame = 0; frame < 4; ++frame) app.update();
  // Sent in frame 1, the event is still buffered in frame 2 and gone in frame 3. The reader
  // returns it once, in frame 1, although the buffer still holds it a frame later.
  EXPECT_EQ(buffered_per_frame, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(read_per_frame, (std::vector<int>{0, 1, 0, 0}));
}

TEST(AppFrame, FixedTicksFollowTheGameClock) {
  struct Case {
    double speed;
    Duration frame;
    int frames;
    std::vector<int> tick_frames;  // 1-based frames in which a tick ran
  };
  // A tick takes 10ms of game time. At speed 0.2 a 10ms frame adds 2ms, so every fifth frame
  // ticks; at speed 0 none does. A 25ms frame runs two ticks and keeps 5ms, which makes 30ms and
  // three ticks in the next.
  const Case cases[] = {
      {1.0, 10ms, 3, {1, 2, 3}},
      {0.2, 10ms, 15, {5, 10, 15}},
      {0.0, 10ms, 5, {}},
      {1.0, 25ms, 2, {1, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    App app = manual_app(c.frame);
    app.world().resource<VirtualTime>().set_relative_speed(c.speed);
    int frame = 0;
    std::vector<int> ticks;
    app.add_systems(FixedUpdate, [&](World&) { ticks.push_back(frame); });
    for (frame = 1; frame <= c.frames; ++frame) app.update();
    EXPECT_EQ(ticks, c.tick_frames) << "speed " << c.speed;
  }
}

TEST(AppFrame, LongFrameIsClampedOnTheGameClock) {
  App app = manual_app(2s);
  int ticks = 0;
  app.add_systems(FixedUpdate, [&](World&) { ++ticks; });
  app.update();
  EXPECT_EQ(app.world().resource<RealTime>().delta, 2s);
  // The real clock reports the full 2s, but the game clock advances by at most 250ms: 25 ticks of
  // 10ms instead of 200.
  EXPECT_EQ(app.world().resource<VirtualTime>().delta, 250ms);
  EXPECT_EQ(ticks, 25);
}

TEST(AppFrame, StartupRunsOnceBeforeTheFirstFrame) {
  App app = manual_app();
  app.add_systems(Startup, [](World& w) { note(w, "startup"); });
  app.add_systems(First, [](World& w) { note(w, "first"); });
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"startup", "first", "first"}));
}

TEST(AppFrame, RunEndsOnExitEvent) {
  App app = manual_app();
  int frames = 0;
  app.add_systems(Update, [&](World& w) {
    // run() finishes the frame that sent the exit and starts no fourth.
    if (++frames == 3) w.send(AppExit{});
  });
  app.run();
  EXPECT_EQ(frames, 3);
}

TEST(AppTasks, FinishedTaskQueueIsAppliedThroughCommands) {
  App app = manual_app();
  struct Pending {
    Task<std::optional<CommandQueue>> task;
  };
  // Holds the worker back until the test has seen frames pass with the task unfinished.
  std::atomic<bool> release{false};
  app.add_systems(Startup, [&release](World& w, Commands& c) {
    // The worker does not touch the world. It only builds a queue of commands, which a system
    // applies later.
    auto task = w.resource<TaskPool>().spawn([&release, value = 7]() -> std::optional<CommandQueue> {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      CommandQueue q;
      q.insert_resource(Built{value});
      return q;
    });
    c.spawn(Pending{std::move(task)});
  });
  app.add_systems(Update, [](World& w, Commands& c) {
    for (auto [e, pending] : w.query<Entity, Pending>()) {
      // The outer optional is empty while the task runs; an empty inner one means it finished with
      // nothing to apply. In both finished cases the entity is despawned, so the task is not
      // polled again.
      auto out = pending.task.poll();
      if (!out) continue;
      if (*out) c.append(std::move(**out));
      c.entity(e).despawn();
    }
  });

  // The worker is still blocked, so these updates return only because polling does not wait.
  app.update();
  app.update();
  EXPECT_FALSE(app.world().contains_resource<Built>());
  EXPECT_EQ(app.world().query<Pending>().size(), 1u);

  release = true;
  // Finishing is asynchronous; frames keep running without waiting on it.
  for (int i = 0; i < 5000 && !app.world().contains_resource<Built>(); ++i) {
    // The loop's limit of 5000 rounds turns a task that never finishes into a failed assertion
    // instead of a hang.
    app.update();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(app.world().contains_resource<Built>());
  EXPECT_EQ(app.world().resource<Built>().value, 7);
  // The queue and the despawn were issued by the same system run, so the entity is gone once the
  // resource is there.
  EXPECT_TRUE(app.world().query<Pending>().empty());
}

TEST(AppTasks, ResultIsHandedOutOnceAndErrorsResurface) {
  TaskPool pool(2);
  auto none = pool.spawn([]() -> std::optional<CommandQueue> { return std::nullopt; });
  auto result = none.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(none.is_finished());
  // wait() already took the result, so poll() has nothing to give although the task counts as
  // finished.
  EXPECT_FALSE(none.poll().has_value());

  auto failing = pool.spawn([]() -> int { throw std::runtime_error("boom"); });
  // The exception thrown on the worker is rethrown in the thread that waits.
  EXPECT_THROW(failing.wait(), std::runtime_error);
}

}  // namespace
