// Input processing and script edits during play.
#include "game/input/input.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/ui_state.hpp"
#include "game/input/input_conf.hpp"
#include "platform/input/input.hpp"
#include "platform/log/log.hpp"

namespace kestrava::input {

namespace {

using input_conf::Direction;
using input_conf::InputAction;
using input_conf::KeyCombination;
using input_conf::KeyInput;
using input_conf::TriggerInput;
using platform::app::World;

// Turns a frame's keys, buttons and wheel turns into edits of the player's script and a request to
// rerun the part they changed. process_input walks the bindings and sends edits and wait events;
// wait_change gives the wait events a size and sends them on as edits. change_script_from_input
// applies the edits, widens the pending rewind and schedules a save, which store_player_script
// carries out once it is due. A wait change thus passes through three systems, so their order
// decides whether it lands in the same frame.
constexpr const char* kLogTarget = "kestrava::input";

// Each system's position in the event queues it reads.
struct Cursors {
  platform::app::EventReader<platform::input::MouseWheel> wheel;
  platform::app::EventReader<PlayerScriptInput> edits;
  platform::app::EventReader<events::PlayerWaitChange> waits;
};

// The frame's input in binding terms; mouse buttons and the wheel are left out while the pointer is
// the GUI's.
struct FrameInput {
  // State, while down and up are the changes of this frame; a key tapped within one frame can be
  // in both of those.
  std::vector<KeyInput> held;
  std::vector<KeyInput> down;
  std::vector<KeyInput> up;
  uint32_t wheel_up = 0;
  uint32_t wheel_down = 0;

  bool is_held(const KeyInput& k) const { return std::find(held.begin(), held.end(), k) != held.end(); }
  bool went_down(const KeyInput& k) const { return std::find(down.begin(), down.end(), k) != down.end(); }
  bool went_up(const KeyInput& k) const { return std::find(up.begin(), up.end(), k) != up.end(); }
  // A key counts at most once, a wheel direction once per event: three upward events in a frame
  // make an upward binding fire three times.
  uint32_t trigger_count(const TriggerInput& t) const {
    if (const KeyInput* k = t.as_key()) return went_down(*k) ? 1 : 0;
    return std::get<Direction>(t.kind) == Direction::Positive ? wheel_up : wheel_down;
  }
};

KeyInput key_input_of(const platform::input::Key& key) {
  // A key whose name is not known keeps its native code, so it can still be told apart from other
  // keys.
  if (auto code = input_conf::key_code_from_name(key.name)) return KeyInput::keyboard(*code);
  return KeyInput::unidentified({0, key.native});
}

KeyInput key_input_of(const platform::input::MouseButton& button) {
  using P = platform::input::MouseButton::Kind;
  using G = input_conf::MouseButton::Kind;
  switch (button.kind) {
    case P::Left: return KeyInput::mouse(G::Left);
    case P::Right: return KeyInput::mouse(G::Right);
    case P::Middle: return KeyInput::mouse(G::Middle);
    case P::Back: return KeyInput::mouse(G::Back);
    case P::Forward: return KeyInput::mouse(G::Forward);
    case P::Other: break;
  }
  // Only this kind carries the button's number, which keeps several extra buttons distinct.
  return KeyInput::mouse(G::Other, button.number);
}

// The element type picks the key_input_of overload, so keys and mouse buttons end up in the same
// lists and compare alike.
template <typename T>
void add_all(std::vector<KeyInput>& out, const std::vector<T>& in) {
  for (const T& b : in) out.push_back(key_input_of(b));
}

FrameInput gather(World& world, bool hover_ui, Cursors& cursors) {
  FrameInput frame;
  if (const auto* keyboard = world.get_resource<platform::input::Keyboard>()) {
    add_all(frame.held, keyboard->held);
    add_all(frame.down, keyboard->pressed_now);
    add_all(frame.up, keyboard->released_now);
  }
  // A button let go over the GUI does not reach the up list either, so it fires no Release
  // binding.
  if (const auto* mouse = world.get_resource<platform::input::MouseButtons>(); mouse && !hover_ui) {
    add_all(frame.held, mouse->held);
    add_all(frame.down, mouse->pressed_now);
    add_all(frame.up, mouse->released_now);
  }
  // Wheel events are consumed whether or not the GUI has the pointer.
  if (world.get_resource<platform::input::Keyboard>()) {
    for (const platform::input::MouseWheel& e : world.read(cursors.wheel)) {
      if (hover_ui) continue;
      // Events are counted by direction, not by distance; one with y = 0 counts for neither.
      if (e.y > 0.0f) ++frame.wheel_up;
      if (e.y < 0.0f) ++frame.wheel_down;
    }
  }
  return frame;
}

// Ending a chord resets pending_main but leaves the old list in place, so the list means something
// only while a main key is pending.
bool is_blocked(const InputFlags& flags, const TriggerInput& t) {
  return flags.pending_main &&
         std::find(flags.blocked_triggers.begin(), flags.blocked_triggers.end(), t) != flags.blocked_triggers.end();
}

void set_armed(InputFlags& flags, const KeyInput& k, bool armed) {
  for (auto& [key, value] : flags.armed_releases) {
    if (key == k) {
      value = armed;
      return;
    }
  }
  flags.armed_releases.emplace_back(k, armed);
}

// A key without an entry counts as disarmed, so a release whose press was not seen does nothing.
bool is_armed(const InputFlags& flags, const KeyInput& k) {
  for (const auto& [key, value] : flags.armed_releases) {
    if (key == k) return value;
  }
  return false;
}

// Makes the key the pending main key and blocks the secondary triggers of its chords. A key
// without chords gets an empty list, so nothing from the chord before stays blocked.
void start_chord(InputFlags& flags, const input_conf::InputConf& conf, const KeyInput& main) {
  flags.pending_main = main;
  const auto* secondaries = conf.chords.find(main);
  flags.blocked_triggers = secondaries ? *secondaries : std::vector<TriggerInput>{};
}

// How many times a binding fires in this frame, updating the chord memory as it goes.
// `chord_mains`: the main keys of the chords that fired earlier in this frame's walk.
uint32_t firings(const KeyCombination& comb, const FrameInput& frame, InputFlags& flags,
                 const input_conf::InputConf& conf, std::vector<KeyInput>& chord_mains) {
  using C = KeyCombination;
  if (const auto* c = std::get_if<C::Press>(&comb.kind)) {
    return is_blocked(flags, c->trigger) ? 0 : frame.trigger_count(c->trigger);
  }
  if (const auto* c = std::get_if<C::Release>(&comb.kind)) {
    // A key that went down and already served as a chord's main key in this frame stays disarmed, so
    // a chord pressed within one frame keeps the main key's release from firing, as a slower one does.
    const bool chord_main = std::find(chord_mains.begin(), chord_mains.end(), c->key) != chord_mains.end();
    if (frame.went_down(c->key) && !chord_main) set_armed(flags, c->key, true);
    // A plain tap fires, even within one frame. Holding the key, using it in a chord and then
    // letting go does not, because the chord disarmed it.
    return frame.went_up(c->key) && is_armed(flags, c->key) ? 1 : 0;
  }
  if (const auto* c = std::get_if<C::Hold>(&comb.kind)) {
    if (is_blocked(flags, TriggerInput::key(c->key))) return 0;
    return frame.is_held(c->key) ? 1 : 0;
  }
  if (const auto* c = std::get_if<C::HoldPress>(&comb.kind)) {
    if (!frame.is_held(c->main)) return 0;
    // The chord starts once the main key is held, before the secondary arrives, so that the
    // secondary's own Press or Hold binding is already blocked when it comes.
    start_chord(flags, conf, c->main);
    const uint32_t n = frame.trigger_count(c->secondary);
    if (n > 0) {
      set_armed(flags, c->main, false);
      chord_mains.push_back(c->main);
    }
    return n;
  }
  // The one kind left. A new kind without a branch above would make std::get throw here.
  const auto& c = std::get<C::HoldHold>(comb.kind);
  if (!frame.is_held(c.main)) return 0;
  start_chord(flags, conf, c.main);
  if (!frame.is_held(c.secondary)) return 0;
  // As with HoldPress, a main key used in a chord loses its release action; unlike there, this
  // fires on every frame while both are held.
  set_armed(flags, c.main, false);
  chord_mains.push_back(c.main);
  return 1;
}

void send_wait_change(World& world, bool increase) { world.send(events::PlayerWaitChange{increase}); }

}  // namespace

// Works in stages: it gathers the input, lets each binding fire, then applies the game speed and
// the repetition of held wait keys, which depend on the outcome of the whole walk.
void process_input(World& world) {
  auto& cursors = world.init_resource<Cursors>();
  auto& flags = world.init_resource<InputFlags>();
  const auto& conf = world.resource<input_conf::InputConf>();
  const bool hover_ui = world.init_resource<game_ui::HoverUi>().value;

  const FrameInput frame = gather(world, hover_ui, cursors);

  // A main key let go (or a button now over the GUI) ends its chord.
  if (flags.pending_main && !frame.is_held(*flags.pending_main)) flags.pending_main.reset();

  bool slow_motion = false;
  // If both directions fire in one frame, the later binding wins.
  enum class Holding { None, Up, Down } holding = Holding::None;
  std::vector<KeyInput> chord_mains;
  // The order of the bindings counts, because a chord blocks triggers and disarms keys for the
  // bindings that come after it in the walk.
  for (const input_conf::ActionConf& binding : conf.bindings) {
    const uint32_t n = firings(binding.comb, frame, flags, conf, chord_mains);
    for (uint32_t i = 0; i < n; ++i) {
      switch (binding.action) {
        case InputAction::PopStep: world.send(PlayerScriptInput{PlayerScriptInput::PopStep{}}); break;
        case InputAction::AddStep: world.send(PlayerScriptInput{PlayerScriptInput::AddStep{}}); break;
        case InputAction::ToggleA: world.send(PlayerScriptInput{PlayerScriptInput::Toggle{0}}); break;
        case InputAction::ToggleB: world.send(PlayerScriptInput{PlayerScriptInput::Toggle{1}}); break;
        // A whole replay may replace a pending rewind to some tick, since it covers that one too.
        case InputAction::Replay: world.init_resource<ReplayScript>() = ReplayScript::whole(); break;
        case InputAction::SlowMotion: slow_motion = true; break;
        case InputAction::IncreaseWait: send_wait_change(world, true); break;
        case InputAction::DecreaseWait: send_wait_change(world, false); break;
        case InputAction::IncreaseWaitWhileHolding: holding = Holding::Up; break;
        case InputAction::DecreaseWaitWhileHolding: holding = Holding::Down; break;
        case InputAction::HideUi: {
          auto& hide = world.init_resource<game_ui::IsHideUi>();
          hide.value = !hide.value;
          break;
        }
      }
    }
  }

  // Set on every run, so the speed returns to normal on the first frame without the slow motion
  // key.
  world.resource<platform::app::VirtualTime>().set_relative_speed(slow_motion ? slow_motion_speed : 1.0);

  auto& hold = world.init_resource<HoldChangeWait>();
  if (holding == Holding::None) {
    // Forgetting the state makes the next hold begin again with an immediate change and the full
    // delay.
    hold.state.reset();
    return;
  }
  // The direction is read anew each frame while the timer runs on, so switching from up to down
  // without a gap does not bring the delay back.
  const bool up = holding == Holding::Up;
  if (!hold.state) {
    hold.state = HoldChangeWaitState{};
    send_wait_change(world, up);
    return;
  }
  HoldChangeWaitState& s = *hold.state;
  // Real time, so slow motion does not slow the repetition.
  s.timer += world.resource<platform::app::RealTime>().delta_secs();
  if (s.phase == HoldChangeWaitState::Phase::InitialDelay) {
    // The timer restarts from 0, so the first repeat comes a full period after the delay ends.
    if (s.timer > hold_initial_delay) s = {0.0f, HoldChangeWaitState::Phase::Repeating};
    return;
  }
  // After a long frame the cap limits how many changes are sent at once.
  s.timer = std::min(s.timer, hold_catch_up_limit);
  // What is left of the timer carries over to the next frame, so the repeat rate does not depend
  // on the frame rate.
  while (s.timer > hold_repeat_period) {
    s.timer -= hold_repeat_period;
    send_wait_change(world, up);
  }
}

// Returns a view into the given text, which must outlive it; text of nothing but white space gives
// an empty view.
std::string_view trim_script_text(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

void change_script_from_input(World& world) {
  auto& cursors = world.init_resource<Cursors>();
  // Reading comes before the check for a player script, so edits sent while there is none are used
  // up instead of being applied to a later script.
  const auto edits = world.read(cursors.edits);
  if (edits.empty()) return;
  auto* player = world.get_resource<PlayerScript>();
  if (!player) return;
  gameplay_sim::Script& script = player->script;

  // Stays empty if no edit reports a tick; then there is no rewind and no save.
  std::optional<uint32_t> replay_from;
  for (const PlayerScriptInput& edit : edits) {
    using P = PlayerScriptInput;
    std::optional<uint32_t> tick = std::visit(
        [&script](const auto& e) -> std::optional<uint32_t> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, P::ChangeWait>) {
            return script.change_wait(e.change);
          } else if constexpr (std::is_same_v<E, P::ChangeStepWait>) {
            // The panel's focus may name a step an edit just before removed; that edit has nothing
            // left to change.
            if (e.step >= script.step_count()) return std::nullopt;
            return script.change_step_wait(e.step, e.change);
          } else if constexpr (std::is_same_v<E, P::Toggle>) {
            return script.toggle(e.engine);
          } else if constexpr (std::is_same_v<E, P::Truncate>) {
            return script.truncate(e.keep);
          } else if constexpr (std::is_same_v<E, P::AddStep>) {
            return script.add_step();
          } else if constexpr (std::is_same_v<E, P::PopStep>) {
            return script.pop_step();
          } else {
            const std::string_view text = trim_script_text(e.text);
            // The mark of the normalized form is looked for after trimming, so a pasted leading
            // blank or line break does not hide it.
            const bool norm = !text.empty() && text.front() == '!';
            auto read = norm ? gameplay_sim::Script::from_norm_string(text)
                             : gameplay_sim::Script::from_step_string(text);
            // Text that cannot be read leaves the current script as it was.
            if (auto* s = std::get_if<gameplay_sim::Script>(&read)) script = std::move(*s);
            // A new text can differ from the very first step, hence tick 0.
            return 0u;
          }
        },
        edit.kind);
    // The frame's edits are one change: the run must go back to the earliest tick any of them touched.
    if (tick) replay_from = replay_from ? std::min(*replay_from, *tick) : *tick;
  }
  if (!replay_from) return;
  // A request not yet carried out (a replay of the whole run, or an earlier edit) is joined, not
  // replaced, for the same reason.
  ReplayScript& request = world.init_resource<ReplayScript>();
  // A pending Whole matches neither branch and stays, as it already covers any tick. For FromTick
  // the earlier one wins: 300 pending and 120 new gives 120.
  if (request.kind == ReplayScript::Kind::Idle) {
    request = ReplayScript::from_tick(*replay_from);
  } else if (request.kind == ReplayScript::Kind::FromTick) {
    request.tick = std::min(request.tick, *replay_from);
  }

  std::string text = script.to_step_string();
  platform::log::get(kLogTarget)->info("=srpt=> {}", text);
  if (auto* store = world.get_resource<resources::DelayedScriptStore>()) {
    store->pending = std::move(text);
    // Only the first unsaved edit sets the due time; later ones just replace the text. Steady
    // editing therefore cannot put the save off for ever.
    if (!store->armed) {
      store->armed = true;
      store->due_at = world.resource<platform::app::VirtualTime>().elapsed_secs() + store_delay;
    }
  }
}

// Sizes each wait event by how briskly they have been coming, so a single turn is fine and a long
// run of turns is fast.
void wait_change(World& world) {
  auto& cursors = world.init_resource<Cursors>();
  auto& smooth = world.init_resource<resources::ScrollSmooth>();
  const float dt = world.resource<platform::app::RealTime>().delta_secs();
  // The value drifts towards the velocity while the velocity decays towards 0. Using exponentials
  // of the real time passed keeps the feel much the same at different frame rates and in slow
  // motion.
  smooth.value = std::exp(-dt) * (smooth.value - smooth.velocity) + smooth.velocity;
  smooth.velocity = std::exp(-3.0f * dt) * smooth.velocity;

  const std::optional<uint32_t> focus = world.init_resource<resources::StepFocus>().index;
  std::vector<PlayerScriptInput> out;
  for (const events::PlayerWaitChange& e : world.read(cursors.waits)) {
    const float s = e.increase ? 1.0f : -1.0f;
    // Turning the other way drops the momentum: an increase at velocity -6 starts from 0 and
    // leaves 2, not -4.
    if (e.increase != (smooth.velocity > 0.0f)) {
      smooth.value = 0.0f;
      smooth.velocity = 0.0f;
    }
    smooth.velocity = std::clamp(smooth.velocity + 2.0f * s, -25.0f, 25.0f);
    // After a rest the value is near 0 and rounds to 0, which the lower bound lifts to 1. The
    // velocity's limit of 25 also bounds the size.
    const auto size = std::max<int32_t>(1, static_cast<int32_t>(std::round(std::fabs(smooth.value))));
    const int32_t change = e.increase ? size : -size;
    // The focused step gets the change; if an earlier edit removes that step,
    // change_script_from_input skips this one.
    if (focus) {
      out.push_back({PlayerScriptInput::ChangeStepWait{*focus, change}});
    } else {
      out.push_back({PlayerScriptInput::ChangeWait{change}});
    }
  }
  for (auto& edit : out) world.send(std::move(edit));
}

void store_player_script(World& world) {
  auto* store = world.get_resource<resources::DelayedScriptStore>();
  if (!store || !store->armed) return;
  // The due time was set on the virtual clock too, so slow motion stretches the delay.
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  if (now < store->due_at) return;
  // A failed write stays pending and is tried again a delay later rather than every frame.
  store->store(now);
}

void back_to_menu(World& world) {
  const auto* keyboard = world.get_resource<platform::input::Keyboard>();
  // Escape is read from the keyboard itself, not through the bindings, so chords do not block it.
  if (keyboard && keyboard->pressed(platform::input::Key{"Escape", 0})) {
    world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenuPlay);
  }
}

platform::app::SystemGroup input_systems() {
  // Edits are made before they are applied, so a frame's wheel turns join that frame's edits.
  return platform::app::systems(process_input, wait_change, change_script_from_input, store_player_script,
                                back_to_menu);
}

// Needed because process_input restores the speed only while it runs, so slow motion would
// otherwise outlast play.
void reset_game_speed(World& world) { world.resource<platform::app::VirtualTime>().set_relative_speed(1.0); }

}  // namespace kestrava::input
