// The pilot's controller: every block of ticks it tries each sequence of engine choices a few blocks
// deep on the real simulation (snapshot, step, score, restore) and keeps the first block of the best.
// Scores favour a calm flight towards the next waypoint through the middle of the free space: a
// velocity that follows a smooth approach profile, an upright rocket, distance from walls and traps,
// no leg contacts in flight; a crash rules a sequence out and a finish wins outright.
#include "tools/kestrava_pilot/pilot.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/parser.hpp"

namespace kestrava_pilot {

namespace {

using gameplay_sim::Keys;
using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using gameplay_sim::ScriptItem;

constexpr std::array<Keys, 4> kChoices = {Keys{false, false}, Keys{true, true}, Keys{true, false}, Keys{false, true}};
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A trap crashes the rocket when its centre comes within about this distance of the trap's.
constexpr double kTrapReach = 1.1;
constexpr double kTrapMargin = 0.7;
// Sink rate while landing.
constexpr double kLandingSpeed = 0.45;
// How much a shadow run's cost counts against the flight's own, and what its crash costs.
constexpr double kShadowWeight = 0.4;
constexpr double kShadowCrash = 150.0;

double f64(float v) { return static_cast<double>(v); }

struct Segment {
  double ax, ay, bx, by;
};

struct Geometry {
  std::vector<Segment> walls;
  std::vector<std::pair<double, double>> traps;
};

Geometry geometry_of(const gameplay_sim::Level& level) {
  Geometry g;
  for (const gameplay_sim::LevelItem& item : level.items) {
    if (const auto* b = std::get_if<gameplay_sim::LevelItem::BoxPlatform>(&item.value)) {
      const double c = f64(b->pose.cos), s = f64(b->pose.sin);
      const double hw = f64(b->half_width), hh = f64(b->half_height);
      const std::array<std::pair<double, double>, 4> local = {{{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}};
      std::array<std::pair<double, double>, 4> w{};
      for (std::size_t i = 0; i < 4; ++i) {
        w[i] = {f64(b->pose.x) + c * local[i].first - s * local[i].second,
                f64(b->pose.y) + s * local[i].first + c * local[i].second};
      }
      for (std::size_t i = 0; i < 4; ++i) {
        g.walls.push_back({w[i].first, w[i].second, w[(i + 1) % 4].first, w[(i + 1) % 4].second});
      }
    } else if (const auto* p = std::get_if<gameplay_sim::LevelItem::Platform>(&item.value)) {
      for (const gameplay_sim::SegmentIndices& si : p->indices) {
        if (si.first >= p->points.size() || si.second >= p->points.size()) continue;
        const gameplay_sim::LevelPoint& a = p->points[si.first];
        const gameplay_sim::LevelPoint& b = p->points[si.second];
        g.walls.push_back({f64(a.x), f64(a.y), f64(b.x), f64(b.y)});
      }
    } else if (const auto* t = std::get_if<gameplay_sim::LevelItem::Trap>(&item.value)) {
      g.traps.emplace_back(f64(t->position.x), f64(t->position.y));
    }
  }
  return g;
}

double distance_to_segment(double px, double py, const Segment& s) {
  const double dx = s.bx - s.ax, dy = s.by - s.ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((px - s.ax) * dx + (py - s.ay) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double qx = s.ax + t * dx - px, qy = s.ay + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

struct RocketState {
  double x, y, vx, vy, angle, angvel;
};

std::optional<RocketState> rocket_state(const LevelSim& sim) {
  const auto* body = sim.world.bodies.get(sim.rocket.body);
  if (body == nullptr) return std::nullopt;
  const auto& pose = body->position;
  return RocketState{f64(pose.translation.x),
                     f64(pose.translation.y),
                     f64(body->velocity.linvel.x),
                     f64(body->velocity.linvel.y),
                     std::atan2(f64(pose.rotation.im), f64(pose.rotation.re)),
                     f64(body->velocity.angvel)};
}

bool resting(const LevelSim& sim) {
  return sim.deepest_contact(sim.rocket.probes[0]).has_value() && sim.deepest_contact(sim.rocket.probes[1]).has_value();
}

enum class Outcome { Flying, Crashed, Finished };

enum class ShadowState { Flying, Crashed, Finished };

// A run that follows the flight's engines late (or early) by `delay` ticks: it stands for the script's
// variants with one step a tick longer or shorter, or with a wait first. The controller prefers
// choices that keep these runs flying too, which makes the written script forgiving.
struct Shadow {
  LevelSim sim;
  int delay = 0;
  uint32_t reset_every = 0;  // ticks; 0 keeps the shadow for the whole flight
  uint32_t reset_phase = 0;
  ShadowState state = ShadowState::Flying;
};

struct Fleet {
  LevelSim nominal;
  std::vector<Shadow> shadows;
  std::vector<Keys> timeline;  // engines of every committed tick
  std::vector<Keys> path;      // blocks being tried beyond the timeline
  uint32_t block = 10;

  Keys keys_at(int64_t t) const {
    if (t < 0) return Keys{false, false};
    if (t < static_cast<int64_t>(timeline.size())) return timeline[static_cast<std::size_t>(t)];
    if (path.empty()) return timeline.empty() ? Keys{false, false} : timeline.back();
    const std::size_t i = static_cast<std::size_t>((t - static_cast<int64_t>(timeline.size())) / block);
    return path[std::min(i, path.size() - 1)];
  }

  // Steps one block. A script of one step that ends just after the current tick is in force for
  // exactly this tick, whatever the tick is.
  Outcome step_block(LevelSim& sim, int delay, bool& touched) const {
    for (uint32_t i = 0; i < block; ++i) {
      const Keys keys = keys_at(static_cast<int64_t>(sim.tick) - delay);
      const std::array<ScriptItem, 1> item = {ScriptItem{keys, sim.tick + 1}};
      const gameplay_sim::StepResult r = sim.step(Script::from_items(item));
      if (r.crash) return Outcome::Crashed;
      if (r.finish) return Outcome::Finished;
      for (const gameplay_sim::SimEvent& e : r.events) {
        if (std::holds_alternative<gameplay_sim::SimEvent::SideTouch>(e.value)) touched = true;
      }
    }
    return Outcome::Flying;
  }
};

class Controller {
 public:
  explicit Controller(const Geometry& geometry) : geometry_(geometry) {}

  // Cost of the rocket's state against the waypoint; lower is better.
  double cost(const RocketState& s, const Waypoint& w, bool descending, bool touched) const {
    const double ex = w.x - s.x, ey = w.y - s.y;
    const double d = std::sqrt(ex * ex + ey * ey);
    double vdx = 0.0, vdy = 0.0;
    if (descending) {
      vdx = w.drift ? *w.drift : std::clamp(1.2 * ex, -0.4, 0.4);
      vdy = -kLandingSpeed;
    } else if (d > 1e-9) {
      const double v = std::min(w.speed, 0.9 * d);
      vdx = ex / d * v;
      vdy = ey / d * v;
    }
    const double dvx = s.vx - vdx, dvy = s.vy - vdy;
    double c = 1.0 * (dvx * dvx + dvy * dvy) + 0.05 * d;
    const double tilt = std::abs(s.angle);
    c += 0.3 * s.angle * s.angle + 8.0 * std::pow(std::max(0.0, tilt - 0.35), 2.0);
    c += 0.02 * s.angvel * s.angvel;
    if (!descending) {
      double nearest = kInfinity;
      for (const Segment& seg : geometry_.walls) nearest = std::min(nearest, distance_to_segment(s.x, s.y, seg));
      if (nearest < w.clear) c += 12.0 * (w.clear - nearest) * (w.clear - nearest);
      if (touched) c += 3.0;
    }
    for (const auto& [tx, ty] : geometry_.traps) {
      const double dt = std::hypot(tx - s.x, ty - s.y);
      if (dt < kTrapReach + kTrapMargin) c += 20.0 * (kTrapReach + kTrapMargin - dt) * (kTrapReach + kTrapMargin - dt);
    }
    return c;
  }

  // The best total cost of `depth` more blocks from the fleet's current state; leaves every run
  // where it found it. `first` receives the first block's choice at the top level.
  double search(Fleet& fleet, const Waypoint& w, bool descending, uint32_t depth, std::size_t* first) const {
    std::vector<gameplay_sim::Snapshot> snaps;
    std::vector<ShadowState> states;
    snaps.push_back(fleet.nominal.snapshot());
    for (Shadow& sh : fleet.shadows) {
      snaps.push_back(sh.sim.snapshot());
      states.push_back(sh.state);
    }
    const auto restore_all = [&](bool keep) {
      fleet.nominal.restore(std::move(snaps[0]));
      if (keep) snaps[0] = fleet.nominal.snapshot();
      for (std::size_t k = 0; k < fleet.shadows.size(); ++k) {
        fleet.shadows[k].sim.restore(std::move(snaps[k + 1]));
        if (keep) snaps[k + 1] = fleet.shadows[k].sim.snapshot();
        fleet.shadows[k].state = states[k];
      }
    };
    double best = kInfinity;
    for (std::size_t c = 0; c < kChoices.size(); ++c) {
      if (c > 0) restore_all(true);
      fleet.path.push_back(kChoices[c]);
      bool touched = false;
      const Outcome o = fleet.step_block(fleet.nominal, 0, touched);
      double total = kInfinity;
      if (o == Outcome::Finished) {
        total = -1e9;
      } else if (o == Outcome::Flying) {
        total = cost(*rocket_state(fleet.nominal), w, descending, touched);
        for (Shadow& sh : fleet.shadows) {
          if (sh.state == ShadowState::Flying) {
            bool shadow_touched = false;
            const Outcome so = fleet.step_block(sh.sim, sh.delay, shadow_touched);
            if (so == Outcome::Crashed) {
              sh.state = ShadowState::Crashed;
            } else if (so == Outcome::Finished) {
              sh.state = ShadowState::Finished;
            } else {
              total += kShadowWeight * cost(*rocket_state(sh.sim), w, descending, shadow_touched);
            }
          }
          if (sh.state == ShadowState::Crashed) total += kShadowCrash;
        }
        if (depth > 1) total += search(fleet, w, descending, depth - 1, nullptr);
      }
      fleet.path.pop_back();
      if (total < best) {
        best = total;
        if (first) *first = c;
      }
    }
    restore_all(false);
    return best;
  }

 private:
  const Geometry& geometry_;
};

Script script_of(const std::vector<Keys>& blocks, uint32_t block) {
  std::vector<ScriptItem> items;
  for (const Keys& k : blocks) {
    if (!items.empty() && items.back().keys == k) {
      items.back().duration += block;
    } else {
      items.push_back({k, block});
    }
  }
  return Script::from_items(items);
}

std::optional<double> parse_number(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::variant<std::vector<Waypoint>, std::string> parse_waypoints(std::string_view text) {
  std::vector<Waypoint> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string t; words >> t;) tokens.push_back(t);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (tokens.size() < 2) return where + "expected \"x y\" and options";
    const std::optional<double> x = parse_number(tokens[0]), y = parse_number(tokens[1]);
    if (!x || !y) return where + "the position is not two numbers";
    Waypoint w;
    w.x = *x;
    w.y = *y;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
      const std::string& t = tokens[i];
      if (t == "land") {
        w.land = true;
        continue;
      }
      const std::size_t eq = t.find('=');
      const std::optional<double> v = eq == std::string::npos ? std::nullopt : parse_number(std::string_view(t).substr(eq + 1));
      const std::string key = t.substr(0, eq);
      if (!v) return where + "cannot read \"" + t + "\"";
      const double value = v.value_or(0.0);
      if (key == "r" && value > 0.0) {
        w.radius = value;
      } else if (key == "v" && value > 0.0) {
        w.speed = value;
      } else if (key == "clear" && value >= 0.0) {
        w.clear = value;
      } else if (key == "hold" && value >= 0.0 && value <= 10000.0) {
        w.hold = static_cast<uint32_t>(value);
      } else if (key == "drift" && std::abs(value) <= 1.0) {
        w.drift = value;
      } else {
        return where + "unknown or out-of-range option \"" + t + "\"";
      }
    }
    out.push_back(w);
  }
  if (out.empty()) return std::string("no waypoints");
  return out;
}

std::optional<std::string> solution_text(const Script& script, uint32_t finish_tick) {
  std::string text = script.to_norm_string(finish_tick);
  if (std::holds_alternative<Script>(gameplay_sim::parse_norm_script(text))) return text;
  return std::nullopt;
}

std::optional<uint32_t> finish_tick_of(const gameplay_sim::Level& level, const Script& script, uint32_t max_ticks) {
  LevelSim sim = LevelSim::new_sim(level).value();
  while (sim.tick < max_ticks) {
    const gameplay_sim::StepResult r = sim.step(script);
    if (r.finish) return r.finish->tick;
    if (r.crash) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// A finish a few ticks into a block that switched engines cuts the last run below the shortest
// readable step. Try the last block with other engines until the flight finishes with a text that
// reads back.
void mend_ending(const gameplay_sim::Level& level, std::vector<Keys>& blocks, uint32_t block, FlightResult& result) {
  if (!result.finish_tick || solution_text(result.script, *result.finish_tick)) return;
  const Keys flown = blocks.back();
  std::vector<Keys> tries;
  if (blocks.size() > 1) tries.push_back(blocks[blocks.size() - 2]);
  for (const Keys& k : kChoices) tries.push_back(k);
  for (const Keys& k : tries) {
    if (k == flown) continue;
    blocks.back() = k;
    const Script script = script_of(blocks, block);
    const std::optional<uint32_t> tick = finish_tick_of(level, script, *result.finish_tick + 4 * block);
    if (tick && solution_text(script, *tick)) {
      result.script = script;
      result.finish_tick = tick;
      result.message = "finished (last block changed so that the cut script reads back)";
      return;
    }
  }
  blocks.back() = flown;
  result.message = "finished, but the script cut at the finish does not read back";
}

}  // namespace

FlightResult fly(const gameplay_sim::Level& level, const std::vector<Waypoint>& waypoints, const PilotOptions& options) {
  const Geometry geometry = geometry_of(level);
  const Controller controller(geometry);
  const uint32_t block = std::max<uint32_t>(options.block, gameplay_sim::kMinStepDuration);
  Fleet fleet{LevelSim::new_sim(level).value(), {}, {}, {}, block};
  if (options.shadows) {
    // The variant with a wait first, for the whole flight; and pairs of one tick late and one tick
    // early, restarted from the flight in turn so that every stretch of it is covered.
    fleet.shadows.push_back({LevelSim::new_sim(level).value(), 10, 0, 0});
    const uint32_t every = 30 * block;
    for (uint32_t phase : {0u, every / 2}) {
      for (int delay : {1, -1}) fleet.shadows.push_back({LevelSim::new_sim(level).value(), delay, every, phase});
    }
  }
  LevelSim& sim = fleet.nominal;
  FlightResult result;
  result.crystals_total = sim.crystals_left;
  std::vector<Keys> blocks;

  auto commit = [&](Keys keys) -> Outcome {
    bool touched = false;
    blocks.push_back(keys);
    fleet.path = {keys};
    // The shadows go first: they read the engines of this block from the path.
    for (Shadow& sh : fleet.shadows) {
      if (sh.state != ShadowState::Flying) continue;
      bool t = false;
      const Outcome so = fleet.step_block(sh.sim, sh.delay, t);
      if (so == Outcome::Crashed) sh.state = ShadowState::Crashed;
      if (so == Outcome::Finished) sh.state = ShadowState::Finished;
    }
    const Outcome o = fleet.step_block(sim, 0, touched);
    fleet.path.clear();
    fleet.timeline.insert(fleet.timeline.end(), block, keys);
    return o;
  };
  auto restart_shadows = [&] {
    for (Shadow& sh : fleet.shadows) {
      if (sh.reset_every == 0 || sim.tick < sh.reset_phase || (sim.tick - sh.reset_phase) % sh.reset_every != 0) continue;
      sh.sim.restore(sim.snapshot());
      sh.state = ShadowState::Flying;
    }
  };
  auto finish = [&](std::string message) {
    result.script = script_of(blocks, block);
    result.crystals_collected = result.crystals_total - sim.crystals_left;
    result.message = std::move(message);
    return result;
  };

  for (uint32_t t = 0; t < options.start_wait; t += block) {
    if (commit(Keys{false, false}) == Outcome::Crashed) return finish("crashed while waiting at the start");
  }

  std::size_t index = 0;
  bool descending = false;
  uint32_t waypoint_start = sim.tick;
  while (sim.tick < options.max_ticks) {
    if (index >= waypoints.size()) return finish("no waypoint left and no finish: end the list in the exit");
    const Waypoint& w = waypoints[index];
    const std::optional<RocketState> s = rocket_state(sim);
    if (!s) return finish("the rocket is gone");

    const double d = std::hypot(w.x - s->x, w.y - s->y);
    if (w.land) {
      if (!descending && d < w.radius) descending = true;
      if (descending && resting(sim) && std::hypot(s->vx, s->vy) < 0.15) {
        for (uint32_t t = 0; t < w.hold; t += block) {
          restart_shadows();
          if (commit(Keys{false, false}) != Outcome::Flying) return finish("the rest did not stay a rest");
        }
        ++index;
        descending = false;
        waypoint_start = sim.tick;
        result.waypoints_reached = index;
        continue;
      }
    } else if (d < w.radius) {
      ++index;
      waypoint_start = sim.tick;
      result.waypoints_reached = index;
      continue;
    }
    if (sim.tick - waypoint_start > options.waypoint_ticks) {
      std::ostringstream m;
      m << "waypoint " << index + 1 << " (" << w.x << ", " << w.y << ") not reached by tick " << sim.tick
        << "; the rocket is at (" << s->x << ", " << s->y << ")";
      return finish(m.str());
    }

    restart_shadows();
    std::size_t choice = 0;
    const double best = controller.search(fleet, w, descending, std::max<uint32_t>(options.depth, 1), &choice);
    if (best == kInfinity) {
      std::ostringstream m;
      m << "every choice crashes at tick " << sim.tick << " near (" << s->x << ", " << s->y << ")";
      return finish(m.str());
    }
    const Outcome o = commit(kChoices[choice]);
    if (o == Outcome::Crashed) return finish("crashed");
    if (o == Outcome::Finished) {
      result.finish_tick = sim.tick;
      result.waypoints_reached = waypoints.size();
      FlightResult done = finish("finished");
      mend_ending(level, blocks, block, done);
      return done;
    }
  }
  return finish("tick limit reached");
}

}  // namespace kestrava_pilot
