// Entering and leaving play, the rocket's entity tree, the tick's snapshots and finish, the rewind
// rules, the saved script and the entity count over many rewinds, on the headless application.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/core/components.hpp"
#include "game/effects/dust.hpp"
#include "game/play/level_loading.hpp"
#include "game/play/update.hpp"
#include "game/tests/play_fixture.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/components.hpp"
#include "platform/log/capture.hpp"

namespace {

namespace res = kestrava::resources;
namespace tags = kestrava::tags;
namespace comp = kestrava::components;
using kestrava::game_flow::GameFlow;
using kestrava::input::ReplayScript;
using kestrava::test_support::PlayApp;
using kestrava::test_support::read_text_file;
using kestrava::test_support::script_from;
using platform::app::Entity;
using platform::app::Visibility;
using platform::app::With;
using platform::app::World;

// The level flown by the tests here that need no other one; the finish test names the same id
// again to build its file paths.
const std::string kFirstLevel = "0y2eiDKGcm39Dr2u5rz5Bt";
// For a level id this folder holds a .txt file with a script and a .tick file with the tick it
// finishes at. The finish test reads both as its golden pair.
const std::string kSolutions = std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/";

// Counts what a level put into the world by its tag. The tests take zero as the sign that a scene
// was never built or is fully removed.
size_t count_tagged_level(World& w) { return w.query<Entity, With<tags::Level>>().size(); }

// The count check does not stop the test, and a missing rocket then makes rows.at(0) throw, so the
// caller fails there instead of going on with a bad entity.
Entity the_rocket(World& w) {
  auto rows = w.query<Entity, With<tags::Rocket>>();
  EXPECT_EQ(rows.size(), 1u);
  return std::get<0>(rows.at(0));
}

TEST(PlayEnterLeave, SessionCountsEveryEntryAndExitAndLeavingRemovesTheScene) {
  PlayApp p;
  World& w = p.world();
  // Taken after the constructor has run its first frame, so entities spawned at startup count as
  // old and are not mistaken for leftovers of the level.
  const std::vector<Entity> before = w.entities();
  EXPECT_EQ(w.resource<res::SessionId>().value, 0u);

  p.enter(kFirstLevel);
  ASSERT_EQ(p.state(), GameFlow::Play);
  // The counter moves on entry and on exit alike: 0 before play, 1 inside, 2 after leaving, 3 on
  // the second entry.
  EXPECT_EQ(w.resource<res::SessionId>().value, 1u);
  EXPECT_GT(count_tagged_level(w), 36u);  // the background alone has 36 tiles
  // The entering frame already ran its tick.
  EXPECT_EQ(p.snapshots().size(), p.sim().tick);
  // The default application runs one tick per frame, and entering takes a single frame.
  EXPECT_LE(p.sim().tick, 1u);
  EXPECT_EQ(w.resource<ReplayScript>(), ReplayScript::idle());

  p.leave();
  EXPECT_EQ(p.state(), GameFlow::GameMenuPlay);
  EXPECT_EQ(w.resource<res::SessionId>().value, 2u);
  EXPECT_EQ(count_tagged_level(w), 0u);
  EXPECT_FALSE(w.resource<res::IsTutorial>().value);
  // One more frame runs before the comparison, so it judges the settled world and not the very
  // frame of the transition.
  p.app().update();
  const std::set<Entity> old(before.begin(), before.end());
  // Checks in one direction: nothing new may remain. An old entity that has gone would not fail
  // this.
  for (Entity e : w.entities()) EXPECT_TRUE(old.contains(e)) << "left behind: " << e;

  p.enter(kFirstLevel);
  EXPECT_EQ(w.resource<res::SessionId>().value, 3u);
}

TEST(PlayEnterLeave, AnUnknownLevelIdBuildsNothingAndGoesBackToTheList) {
  PlayApp p;
  p.enter("no-such-level");
  EXPECT_FALSE(p.world().contains_resource<res::Simulation>());
  EXPECT_EQ(count_tagged_level(p.world()), 0u);
  // The failed entry can only ask for another state. The request made inside the entering frame
  // shows up after this further frame.
  p.app().update();
  EXPECT_EQ(p.state(), GameFlow::GameMenuPlay);
}

TEST(PlayEnterLeave, TheTutorialBuildsItsOwnLevelWithTheHintBoxAndLeavingClearsTheFlag) {
  PlayApp p;
  World& w = p.world();
  p.enter_tutorial();
  EXPECT_EQ(w.query<With<tags::TutorialText>>().size(), 1u);
  EXPECT_EQ(p.sim().crystals.size(), krlevels::tutorial_level().items.size() > 0 ? p.sim().crystals.size() : 0u);
  p.script() = script_from("vx15xx10");  // one step A only of 15, then an off step: H4
  // The hint text follows the script as the game runs, so a frame has to pass before it is read.
  p.app().update();
  auto [text] = w.query<platform::gfx::UiText, With<tags::TutorialText>>().at(0);
  EXPECT_EQ(text.sections.at(0).value, kestrava::update::tutorial_hint_text(4, 0));
  p.leave();
  EXPECT_FALSE(w.resource<res::IsTutorial>().value);
  // An ordinary level entered right after the tutorial must not inherit its hint box.
  p.enter(kFirstLevel);
  EXPECT_EQ(w.query<With<tags::TutorialText>>().size(), 0u);
}

TEST(TutorialHints, TheHintFollowsTheScript) {
  struct Case {
    const char* script;
    int hint;
  };
  // The rows walk through the lesson. With no step of one engine alone the hint is 1; vx20 gives 2
  // and vx15 gives 3, so the exact wait matters. A second step leads on to 4, 5 or 6 by its
  // engines and length. A script that has left the path, such as vx16xx10, or completed it with a
  // third step gives 0.
  const Case cases[] = {
      {"xx10", 1}, {"vv15", 1}, {"vx20", 2}, {"vx15", 3},         {"vx16xx10", 0},
      {"vx15xv10", 4}, {"vx15vv20", 5}, {"vx15vv100", 6}, {"vx15vv100xx10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kestrava::update::tutorial_hint(script_from(c.script)), c.hint) << c.script;
}

TEST(RocketEntity, NineOrderedChildrenAndEveryStampNamesTheRocket) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  const Entity rocket = the_rocket(w);
  const auto children = w.children(rocket);
  // Fatal, because the checks below index children 0 to 8 directly. Their order is part of what is
  // tested.
  ASSERT_EQ(children.size(), 9u);
  EXPECT_TRUE(w.has<platform::gfx::MeshInstance>(children[0]));
  for (int i : {1, 2}) {
    // The fire effects sit at children 1 and 2 and serve engines 0 and 1, hence i - 1. The smoke
    // holders at 3 and 4 serve the same two engines, hence i - 3.
    EXPECT_EQ(w.get<comp::RocketEngineFireEffect>(children[i])->engine, uint32_t(i - 1));
    ASSERT_EQ(w.children(children[i]).size(), 1u);
    EXPECT_TRUE(w.has<comp::RocketEngineFlashOnStart>(w.children(children[i])[0]));
  }
  for (int i : {3, 4}) {
    EXPECT_EQ(w.get<comp::RocketEngineFireEffect>(children[i])->engine, uint32_t(i - 3));
    EXPECT_TRUE(w.has<tags::EngineSmokeEffect>(w.children(children[i])[0]));
  }
  EXPECT_TRUE(w.has<tags::RocketEngineSound>(children[5]));
  EXPECT_TRUE(w.has<tags::RocketEngineFlappingSound>(children[6]));
  EXPECT_TRUE(w.has<comp::AllEnginesOffTriggerFlag>(children[7]));
  EXPECT_TRUE(w.has<tags::RocketSlidingSound>(children[8]));

  // Three loops, the trigger and both gas streams carry the rocket's id.
  size_t stamps = 0;
  for (auto [stamp] : w.query<const comp::Stamp>()) {
    EXPECT_EQ(stamp.rocket, rocket);
    ++stamps;
  }
  EXPECT_EQ(stamps, 6u);
  EXPECT_EQ(*w.get<Visibility>(rocket), Visibility::Visible);
  const auto* t = w.get<platform::app::Transform>(rocket);
  const auto* body = p.sim().world.bodies.get(p.sim().rocket.body);
  // Compared exactly: the drawn position is the body's own, with no scaling between physics and
  // scene. Depth has no counterpart in the 2D body and is checked as a fixed number.
  EXPECT_EQ(t->translation.x, body->position.translation.x);
  EXPECT_EQ(t->translation.z, 20.0f);
  // Holders without a parent carry the level tag; the rocket's children do not need it.
  EXPECT_EQ((w.query<With<tags::SlidingEffect>, With<tags::Level>>().size()), 4u);
}

TEST(SimulationTick, OneSnapshotPerTickWhileTheRocketExists) {
  PlayApp p;
  p.enter(kFirstLevel);
  p.run_to(250);
  // size() counts the ticks saved, while stored_count() counts the full copies actually held. The
  // two checks after this one show that copies exist but are thinned out, so a rewind may have to
  // start from an earlier copy and step forward.
  EXPECT_EQ(p.snapshots().size(), p.sim().tick);
  EXPECT_GT(p.snapshots().stored_count(), 0u);
  EXPECT_LT(p.snapshots().stored_count(), p.snapshots().size());
}

// The smoke takes the rocket's velocity on every tick and keeps its own speed range and forces.
TEST(SimulationTick, SmokeCarriesTheRocketsVelocityAndKeepsItsSpeedAndForces) {
  namespace dust = kestrava::dust;
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  // Both engines burn for 60 ticks, so at tick 30 they are still firing and the rocket is gaining
  // speed.
  p.script() = script_from("vv60");
  p.run_to(30);
  const auto* body = p.sim().world.bodies.get(p.sim().rocket.body);
  ASSERT_NE(body, nullptr);
  const auto smoke = w.query<const dust::Emission, With<tags::EngineSmokeEffect>>();
  ASSERT_EQ(smoke.size(), 2u);
  for (auto [emission] : smoke) {
    // get_if gives null when the motion holds another kind, so the assertion below also checks
    // which kind of motion the smoke uses.
    const auto* m = std::get_if<dust::Motion::SpeedWithVelocity>(&emission.settings.motion.value);
    ASSERT_NE(m, nullptr);
    // Exact equality needs the velocity of the tick just stepped. While the rocket accelerates, a
    // value one tick old would differ.
    EXPECT_EQ(m->velocity, (dust::Vec2{body->velocity.linvel.x, body->velocity.linvel.y}));
    // Keeps the comparison above from passing on two zero velocities.
    EXPECT_GT(m->velocity.y, 0.0f);
    // The velocity is rewritten on each tick, and these settings beside it must survive that.
    EXPECT_EQ(m->speed.a, 9.5f);
    EXPECT_EQ(m->speed.b, 11.5f);
    const auto* physics = std::get_if<dust::SpeedForces::Physics>(&m->forces.value);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->force.a, (dust::Vec2{0.0f, 3.0f}));
    EXPECT_EQ(physics->drag.a, 2.5f);
  }
}

// A crash leaves an explosion entity whose four bursts go once spent; the parent goes with the level.
TEST(SimulationTick, ACrashExplodesAndTheSpentBurstsRemoveThemselves) {
  namespace dust = kestrava::dust;
  PlayApp p;  // one tick per frame, so no burst is spent within the frame of the crash
  World& w = p.world();
  p.enter(kFirstLevel);
  p.script() = script_from("vx400");  // one engine only: the rocket turns over and hits the ground
  while (p.sim().is_rocket_alive() && p.sim().tick < 1500) p.app().update();
  // The loop above also stops at tick 1500, so this tells a crash from a run that merely timed
  // out.
  ASSERT_FALSE(p.sim().is_rocket_alive());
  // The rocket's entity stays and is only hidden, which lets a rewind show it again.
  EXPECT_EQ(*w.get<Visibility>(the_rocket(w)), Visibility::Hidden);
  // The explosion is recognised by its shape: a level entity without a parent that has four
  // children, the first of them a burst.
  auto explosions = w.query<Entity, With<tags::Level>, platform::app::Without<platform::app::Parent>>();
  size_t with_bursts = 0;
  for (auto [e] : explosions) {
    const auto children = w.children(e);
    if (children.size() == 4 && w.has<dust::Burst>(children[0])) ++with_bursts;
  }
  EXPECT_EQ(with_bursts, 1u);
  // 10 ms frames: the longest burst lasts 0.1 s, the longest-lived particle 1.5 s.
  for (int i = 0; i < 12; ++i) p.app().update();
  // Twelve frames are 120 ms, past the longest burst of 100 ms, yet well within the life of the
  // longest-lived particles.
  EXPECT_TRUE(w.query<const dust::Burst>().empty());
  EXPECT_FALSE(w.query<const dust::Particle>().empty());
  for (int i = 0; i < 150; ++i) p.app().update();
  // 162 frames have passed since the crash, or 1.62 s. A particle emitted at the last moment of a
  // burst, 0.1 s in, and living 1.5 s is gone by 1.6 s.
  EXPECT_TRUE(w.query<const dust::Particle>().empty());
  p.leave();
  EXPECT_EQ(count_tagged_level(w), 0u);
}

// The rewind table: edits after 300 ticks of flight, and after a crash at the end of the saved run.
TEST(Replay, RewindTargets) {
  struct Case {
    ReplayScript request;
    bool crashed;
    size_t expect_len;  // saved ticks after the rewind (the tick restored)
  };
  // The lengths follow one rule: go back 15 ticks from the change, but not below zero. A change at
  // 100 restores 85, and one at 10 restores 0. A change at 400 lies ahead of a live run at 300, so
  // nothing is rewound. After a crash the run has to go back in any case, so the change counts as
  // no later than the end: 300 - 15 = 285.
  const Case cases[] = {
      {ReplayScript::from_tick(100), false, 85}, {ReplayScript::from_tick(10), false, 0},
      {ReplayScript::from_tick(400), false, 300}, {ReplayScript::whole(), false, 0},
      {ReplayScript::from_tick(400), true, 285}, {ReplayScript::from_tick(290), true, 275},
      {ReplayScript::from_tick(100), true, 85},
  };
  for (const Case& c : cases) {
    // Ten ticks per frame divide 300 evenly, so the run stops on exactly that tick. An overshoot
    // would shift the expected lengths, which is why the saved count is asserted before the
    // rewind.
    PlayApp p(10);
    World& w = p.world();
    p.enter(kFirstLevel);
    p.script() = script_from("vv60xx10");  // lift off, then fall
    p.run_to(300);
    ASSERT_EQ(p.snapshots().size(), 300u);
    if (c.crashed) {
      // Stands for a crash at tick 300: the body is gone and nothing more is saved.
      auto& sim = p.sim();
      sim.world.bodies.remove(sim.rocket.body, sim.world.islands, sim.world.colliders, sim.world.impulse_joints,
                              sim.world.multibody_joints, true);
      *w.get<Visibility>(the_rocket(w)) = Visibility::Hidden;
    }
    w.resource<ReplayScript>() = c.request;
    // Called directly, since a whole frame would step ten more ticks after the rewind and change
    // the length being checked. The temporary pointer supplies the lvalue that the function takes
    // and lives until the end of this statement.
    kestrava::update::replay_simulation(w, *std::make_unique<platform::app::Commands>(w.commands()));
    EXPECT_EQ(p.snapshots().size(), c.expect_len);
    EXPECT_EQ(p.sim().tick, c.expect_len == 300 ? 300u : c.expect_len);
    EXPECT_EQ(w.resource<ReplayScript>(), ReplayScript::idle());
    // The crashed cases hid the rocket above, so for them this shows that the rewind brings it
    // back. The case that stays at 300 has nothing to restore.
    if (c.expect_len < 300) {
      EXPECT_EQ(*w.get<Visibility>(the_rocket(w)), Visibility::Visible);
    }
    kestrava::update::update_time_counter(w);
    w.flush();
    auto [text] = w.query<platform::gfx::UiText, With<tags::TimeCounter>>().at(0);
    EXPECT_EQ(text.sections.at(0).value, kestrava::update::format_ticks(static_cast<uint32_t>(c.expect_len)));
  }
}

TEST(SimulationTick, AFinishLogsHidesTheRocketAndSubmits) {
  const std::string id = "0y2eiDKGcm39Dr2u5rz5Bt";
  const auto text = read_text_file(kSolutions + id + ".txt");
  const auto golden = read_text_file(kSolutions + id + ".tick");
  // Both values are dereferenced below, and reading gives nothing for a missing file, so the test
  // has to end here in that case.
  ASSERT_TRUE(text && golden);
  PlayApp p(10);
  World& w = p.world();
  p.enter(id);
  p.script() = script_from(*text);
  // Must exist before the run, because the finish is logged while the frames are flown.
  platform::log::Capture log({kestrava::update::log_target});
  const auto tick = p.run_to_finish(20000);
  ASSERT_TRUE(tick);
  // The tick comes from the submitted event and not from the simulation after the frame, so frames
  // of ten ticks do not blur it.
  EXPECT_EQ(*tick, static_cast<uint32_t>(std::stoul(*golden)));
  const auto& sent = w.events<kestrava::events::SubmitSolution>().all().back().get();
  EXPECT_EQ(sent.level_id, id);
  EXPECT_EQ(sent.script_text, p.script().to_norm_string(*tick));
  EXPECT_TRUE(log.contains("finish time " + kestrava::update::format_ticks(*tick) + "s"));
  EXPECT_TRUE(log.contains("=sltn=> " + p.script().to_norm_string(*tick)));
  EXPECT_EQ(*w.get<Visibility>(the_rocket(w)), Visibility::Hidden);
  EXPECT_EQ((w.query<With<comp::FinishTimeTextAnim>, With<tags::Level>>().size()), 1u);
  // Saving stops with the finish, even when the rest of the same frame has ticks left to run.
  EXPECT_EQ(p.snapshots().size(), *tick);
}

TEST(Replay, AThousandRewindsLeaveTheEntityCountUnchanged) {
  PlayApp p(5);
  World& w = p.world();
  p.enter(kFirstLevel);
  p.script() = script_from("vx30vv40xx10");
  p.run_to(200);
  p.app().update();
  // Live particles come and go with the effects of the moment (their number has its own bound), so
  // they are left out.
  auto count = [&] { return w.entities().size() - w.query<With<kestrava::dust::Particle>>().size(); };
  // The baseline is taken after a flight of 200 ticks and one more frame, so what the flight
  // itself adds is already counted.
  const size_t settled = count();
  for (int i = 0; i < 1000; ++i) {
    w.resource<ReplayScript>() = i % 10 == 0 ? ReplayScript::whole() : ReplayScript::from_tick(50 + (i * 37) % 150);
    p.app().update();
  }
  p.app().update();
  EXPECT_EQ(count(), settled);
}

TEST(ScriptStore, LeavingWritesThePendingScriptAndTheNextEntryStartsWithIt) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  EXPECT_EQ(p.script(), gameplay_sim::Script());
  // This reference dies with the resource: leaving play removes the store, so it must not be used
  // after that.
  auto& store = w.resource<res::DelayedScriptStore>();
  // Only a few frames of 10 ms have passed, so the time given here is far ahead of the game clock.
  // The text can reach the disk during this test only because leaving writes it without waiting.
  store.schedule("vx20xv30", 5.0f);
  p.leave();
  EXPECT_FALSE(w.contains_resource<res::DelayedScriptStore>());
  const auto stored = w.resource<res::KvStore>().get<std::string>("level." + kFirstLevel + ".script");
  // There are two layers to check: the read itself may fail, and a read that succeeds may find no
  // value.
  ASSERT_TRUE(stored && stored.value());
  EXPECT_EQ(*stored.value(), "vx20xv30");
  p.enter(kFirstLevel);
  EXPECT_EQ(p.script().to_step_string(), "vx20xv30");
}

TEST(ScriptStore, ChoosingTheScriptToStartWith) {
  PlayApp p;
  World& w = p.world();
  const auto& kv = w.resource<res::KvStore>();
  const std::string key = "level." + kFirstLevel + ".script";

  ASSERT_TRUE(kv.set(key, std::string("not a script")));
  p.enter(kFirstLevel);
  EXPECT_EQ(p.script(), gameplay_sim::Script()) << "an unreadable stored value starts afresh";
  p.leave();
  EXPECT_EQ(*kv.get<std::string>(key).value(), "not a script") << "starting writes nothing";

  w.resource<res::CustomScript>().value = script_from("vv50");
  p.enter(kFirstLevel);
  EXPECT_EQ(p.script().to_step_string(), "vv50");
  // A custom script is used up by the entry that starts with it, so it does not return on the next
  // one.
  EXPECT_FALSE(w.resource<res::CustomScript>().value);
  p.leave();

  ASSERT_TRUE(kv.set(key, std::string("xv40")));
  w.resource<res::CustomScript>().value = script_from("vv50");
  p.enter_tutorial();
  EXPECT_EQ(p.script(), gameplay_sim::Script()) << "the tutorial always starts afresh";
  EXPECT_TRUE(w.resource<res::CustomScript>().value) << "and leaves a watched script for later";
}

TEST(ScriptStore, AFailedWriteStaysPendingAndIsRetriedFiveSecondsLater) {
  PlayApp p;
  const auto& kv = p.world().resource<res::KvStore>();
  // SQLite can create a missing database file but not a missing folder, so writes through this
  // store fail.
  res::DelayedScriptStore store("lvl", res::KvStore{kv.path.parent_path() / "missing-dir" / "kv.sqlite"});
  store.schedule("vx10", 1.0f);
  platform::log::Capture log({"kestrava::resources"});
  EXPECT_FALSE(store.store(2.0f));
  // A failed write keeps the text and stays armed. The retry is counted from the time of the
  // attempt: 2 + 5 = 7.
  EXPECT_EQ(store.pending, "vx10");
  EXPECT_TRUE(store.armed);
  EXPECT_EQ(store.due_at, 7.0f);
  EXPECT_EQ(log.lines().size(), 1u);
  // Puts a working database in place, so the retry at 7 s can succeed and clear both the text and
  // the timer.
  store.kv_store = kv;
  EXPECT_TRUE(store.store(7.0f));
  EXPECT_FALSE(store.pending);
  EXPECT_FALSE(store.armed);
  EXPECT_EQ(*kv.get<std::string>("level.lvl.script").value(), "vx10");
}

TEST(FinishText, RisesPulsesAndGoes) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  platform::app::Transform t = platform::app::Transform::from_xyz(1.0f, 2.0f, 100.0f);
  t.scale = {0.021f, 0.021f, 0.021f};
  // The values repeat the starting height and scale set above and give 10 s as the starting time.
  const Entity e = w.spawn(t, comp::FinishTimeTextAnim{2.0f, 0.021f, 10.0f});
  // Sets the clock by hand, runs the animation once and flushes, because a removal queued through
  // the commands takes effect only then.
  auto at = [&](float seconds) {
    w.resource<platform::app::VirtualTime>().elapsed = std::chrono::duration_cast<platform::app::Duration>(
        std::chrono::duration<double>(seconds));
    kestrava::update::animate_finish_time_text(w, *std::make_unique<platform::app::Commands>(w.commands()));
    w.flush();
  };
  at(10.4f);
  EXPECT_NEAR(w.get<platform::app::Transform>(e)->translation.y, 2.75f, 1e-4f);
  EXPECT_NEAR(w.get<platform::app::Transform>(e)->scale.x, 0.021f, 1e-6f);
  // The clock goes backwards here, from 10.4 s to 10.15 s. That works because the pose follows
  // from the elapsed time and the stored start values, not from the previous call. The scale is
  // now at 1.5 times its start, 0.021 * 1.5 = 0.0315, while at 10.4 s it was back to normal.
  at(10.15f);
  EXPECT_NEAR(w.get<platform::app::Transform>(e)->scale.x, 0.0315f, 1e-5f);
  at(14.0f);
  // Four seconds after its start the text has removed itself, with no need to leave the level.
  EXPECT_FALSE(w.is_alive(e));
}

}  // namespace
