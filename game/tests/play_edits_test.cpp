// What the player sees is the run of the script as it stands: edits flown through the game's own
// frame loop (several per frame, far back, in the very frame of a finish) leave a timeline that a
// straight run of the final script repeats tick for tick, and every finish the game counts is one a
// straight run of the sent script reaches at the sent tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/tests/play_fixture.hpp"
#include "game/tests/references.hpp"
#include "platform/testing/long_runs.hpp"

namespace {

using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using kestrava::events::SubmitSolution;
using kestrava::input::PlayerScriptInput;
using kestrava::input::ReplayScript;
using kestrava::test_support::PlayApp;
using kestrava::test_support::Reference;
using kestrava::test_support::references;
using platform::app::World;

// The state after one tick.
struct TickState {
  std::optional<quillet2d::Isometry> pose;
  std::optional<tavorn2d::dynamics::BodyVelocity> velocity;
  uint32_t crystals_left = 0;
  bool operator==(const TickState&) const = default;
};

TickState state_of(const LevelSim& sim) {
  TickState s{std::nullopt, std::nullopt, sim.crystals_left};
  if (const auto* b = sim.world.bodies.get(sim.rocket.body)) {
    s.pose = b->position;
    s.velocity = b->velocity;
  }
  return s;
}

// The game's timeline as its ticks left it: entry k - 1 is the state after the tick that reached k.
// A rewind re-simulates from its target on, so the entries past it are replaced as the run goes on.
// When `on_end` is set, the tick in which the rocket leaves (a finish or a crash) calls it.
struct Timeline {
  std::vector<TickState> ticks;
  std::function<void(World&)> on_end;
};

void record_tick(World& world) {
  auto& timeline = world.resource<Timeline>();
  const LevelSim& sim = world.resource<kestrava::resources::Simulation>().sim;
  const bool was_alive = !timeline.ticks.empty() && sim.tick >= 2 && timeline.ticks.size() >= sim.tick - 1 &&
                         timeline.ticks[sim.tick - 2].pose.has_value();
  timeline.ticks.resize(sim.tick - 1);
  timeline.ticks.push_back(state_of(sim));
  if (timeline.on_end && was_alive && !sim.is_rocket_alive()) timeline.on_end(world);
}

std::vector<TickState> straight_run(const gameplay_sim::Level& level, const Script& script, uint32_t ticks) {
  LevelSim sim = LevelSim::new_sim(level).value();
  std::vector<TickState> out;
  while (sim.tick < ticks) {
    sim.step(script);
    out.push_back(state_of(sim));
  }
  return out;
}

// The tick a straight run of the script finishes at, if it does before `limit`.
std::optional<uint32_t> straight_finish(const gameplay_sim::Level& level, const Script& script, uint32_t limit) {
  LevelSim sim = LevelSim::new_sim(level).value();
  while (sim.tick < limit && sim.is_rocket_alive()) {
    const auto result = sim.step(script);
    if (result.finish) return result.finish->tick;
  }
  return std::nullopt;
}

// The game in play on a level, flying the reference script from its start, with its ticks recorded
// and its sent finishes collected.
class Harness {
 public:
  Harness(const Reference& ref, int ticks_per_frame)
      : level_(kestrava::test_support::level_of(ref)), p_(ticks_per_frame) {
    p_.enter(ref.id, ref.tutorial);
    p_.world().insert_resource(Timeline{});
    p_.app().add_systems(platform::app::FixedUpdate,
                         platform::app::systems(record_tick).run_if(
                             platform::app::in_state(kestrava::game_flow::GameFlow::Play)));
    p_.script() = ref.script;
    p_.world().resource<ReplayScript>() = ReplayScript::whole();
    frame();
  }

  PlayApp& p() { return p_; }
  Timeline& timeline() { return p_.world().resource<Timeline>(); }
  const std::vector<SubmitSolution>& sent() const { return sent_; }

  void frame() {
    p_.app().update();
    for (const SubmitSolution& s : p_.world().read(reader_)) sent_.push_back(s);
  }
  void send(PlayerScriptInput edit) { p_.world().send(std::move(edit)); }
  void run_to(uint32_t tick) {
    while (p_.sim().tick < tick) frame();
  }
  // Frames until the rocket has been gone for a while or the limit passes.
  void run_out(uint32_t limit) {
    uint32_t gone_since = 0;
    while (p_.sim().tick < limit) {
      frame();
      if (p_.sim().is_rocket_alive()) {
        gone_since = 0;
      } else if (gone_since == 0) {
        gone_since = p_.sim().tick;
      } else if (p_.sim().tick > gone_since + 40) {
        return;
      }
    }
  }

  // The timeline equals a straight run of the script as it stands, and every sent finish is one a
  // straight run of its script reaches at its tick.
  void expect_true_to_the_script() {
    const std::vector<TickState>& game = timeline().ticks;
    const std::vector<TickState> want = straight_run(level_, p_.script(), static_cast<uint32_t>(game.size()));
    for (std::size_t i = 0; i < game.size(); ++i) {
      if (!(game[i] == want[i])) {
        ADD_FAILURE() << "the timeline leaves the straight run of " << p_.script().to_step_string() << " at tick "
                      << i + 1 << " of " << game.size();
        break;
      }
    }
    for (const SubmitSolution& s : sent_) {
      const Script sent_script = kestrava::test_support::script_from(s.script_text);
      EXPECT_EQ(straight_finish(level_, sent_script, s.tick_count + 1), s.tick_count)
          << "a finish sent at tick " << s.tick_count << " with " << s.script_text;
    }
  }

 private:
  gameplay_sim::Level level_;
  PlayApp p_;
  platform::app::EventReader<SubmitSolution> reader_;
  std::vector<SubmitSolution> sent_;
};

// One random edit of the script as it stands; mostly small wait changes anywhere in it, so the run
// stays near the reference flight and far-back edits are common.
PlayerScriptInput random_edit(const Script& script, std::mt19937& rng) {
  const auto steps = static_cast<uint32_t>(script.step_count());
  const int32_t delta = static_cast<int32_t>(rng() % 7) - 3;
  switch (rng() % 16) {
    case 0:
      return {PlayerScriptInput::Toggle{static_cast<uint8_t>(rng() % 2)}};
    case 1:
      return {PlayerScriptInput::AddStep{}};
    case 2:
      return {PlayerScriptInput::PopStep{}};
    case 3:
      return {PlayerScriptInput::ChangeWait{delta == 0 ? 1 : delta}};
    case 4:
      return {PlayerScriptInput::Truncate{steps - static_cast<uint32_t>(rng() % 2)}};
    default:
      return {PlayerScriptInput::ChangeStepWait{static_cast<uint32_t>(rng() % steps), delta == 0 ? 1 : delta}};
  }
}

class EditedRuns : public testing::TestWithParam<int> {
 protected:
  const Reference& ref() {
    static const std::vector<Reference> all = references();
    return all.at(static_cast<std::size_t>(GetParam()));
  }
};

TEST_P(EditedRuns, RandomEditSequencesStayTrueToTheScript) {
  if (!kr_testing::flies_long_run(static_cast<std::size_t>(GetParam()))) {
    GTEST_SKIP() << "a sanitized build flies a sample of the levels";
  }
  const Reference& r = ref();
  SCOPED_TRACE(r.id);
  for (uint32_t sequence = 0; sequence < 2; ++sequence) {
    SCOPED_TRACE(testing::Message() << "sequence " << sequence);
    auto rng = std::make_shared<std::mt19937>(0x41u + sequence * 7919u + static_cast<uint32_t>(GetParam()));
    Harness h(r, 5 + static_cast<int>((*rng)() % 7));
    // Edits in the frame of a finish or crash, some of them reaching back before it. Any edit rewinds a
    // run that has ended, and the same end may come again: a few times per sequence, so it moves on.
    auto ends_edited = std::make_shared<int>(0);
    h.timeline().on_end = [rng, ends_edited](World& world) {
      if (*ends_edited >= 4 || (*rng)() % 2 == 0) return;
      ++*ends_edited;
      const Script& script = world.resource<kestrava::input::PlayerScript>().script;
      for (uint32_t n = 1 + (*rng)() % 3; n > 0; --n) world.send(random_edit(script, *rng));
    };
    // The long levels are edited over their first 2500 ticks, so the suite keeps to its time under
    // the sanitizers.
    const uint32_t span = std::min<uint32_t>(r.tick, 2500);
    const uint32_t limit = span + 300;
    for (int edits = 0; edits < 8; ++edits) {
      const uint32_t ahead = 10 + (*rng)() % (span / 3 + 1);
      h.run_to(std::min(limit, h.p().sim().tick + ahead));
      for (uint32_t n = 1 + (*rng)() % 4; n > 0; --n) h.send(random_edit(h.p().script(), *rng));
      h.frame();
      // Now and then the reference again, so later edits work on a flight that reaches the exit.
      if ((*rng)() % 4 == 0) {
        h.send({PlayerScriptInput::SetScript{r.script.to_norm_string(r.tick)}});
        h.frame();
      }
    }
    h.timeline().on_end = nullptr;
    h.run_out(limit + 300);
    h.expect_true_to_the_script();
    if (HasFailure()) return;
  }
}

// Two wait changes in one frame, the earlier step's first: the rewind goes to the earlier one.
TEST_P(EditedRuns, TwoEditsInOneFrameRewindToTheEarlierChange) {
  if (!kr_testing::flies_long_run(static_cast<std::size_t>(GetParam()))) {
    GTEST_SKIP() << "a sanitized build flies a sample of the levels";
  }
  const Reference& r = ref();
  SCOPED_TRACE(r.id);
  Harness h(r, 5);
  const uint32_t now = r.tick * 3 / 4;
  h.run_to(now);
  // The step in force now, and the one before it.
  const auto begun = static_cast<uint32_t>(std::count_if(r.script.steps().begin(), r.script.steps().end(),
                                                         [now](const auto& s) { return s.start <= now; }));
  const uint32_t in_force = std::clamp<uint32_t>(begun - 1, 1, static_cast<uint32_t>(r.script.step_count() - 1));
  h.send({PlayerScriptInput::ChangeStepWait{in_force - 1, 1}});
  h.send({PlayerScriptInput::ChangeStepWait{in_force, 1}});
  h.frame();
  h.run_out(r.tick + 400);
  h.expect_true_to_the_script();
}

// An edit in the very frame of the finish, changing a wait that ends before it: that finish belongs to
// the abandoned run and is not sent; the edited script's own outcome follows.
TEST_P(EditedRuns, AnEditInTheFinishFrameTakesThatFinishBack) {
  if (!kr_testing::flies_long_run(static_cast<std::size_t>(GetParam()))) {
    GTEST_SKIP() << "a sanitized build flies a sample of the levels";
  }
  const Reference& r = ref();
  SCOPED_TRACE(r.id);
  Harness h(r, 7);
  std::optional<uint32_t> edited_at;
  h.timeline().on_end = [&](World& world) {
    if (edited_at) return;
    const Script& script = world.resource<kestrava::input::PlayerScript>().script;
    const uint32_t finish = world.resource<kestrava::resources::Simulation>().sim.tick;
    // The last step that ends at least 20 ticks before the finish.
    uint32_t step = 0;
    for (uint32_t i = 0; i < script.step_count(); ++i) {
      if (script.steps()[i].end() + 20 <= finish) step = i;
    }
    edited_at = finish;
    world.send(PlayerScriptInput{PlayerScriptInput::ChangeStepWait{step, 2}});
  };
  h.run_out(r.tick + 400);
  ASSERT_EQ(edited_at, r.tick);
  // Only the edited run's own finish, if it has one: the abandoned run's is not sent beside it.
  EXPECT_LE(h.sent().size(), 1u) << "the abandoned run's finish was sent";
  h.expect_true_to_the_script();
}

// The tutorial and the thirteen built-in levels.
INSTANTIATE_TEST_SUITE_P(Levels, EditedRuns, testing::Range(0, 14));

}  // namespace
