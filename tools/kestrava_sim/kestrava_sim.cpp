// Reading the command line, the level and the script, running the level to its end or the tick limit,
// and reporting the outcome.
#include "tools/kestrava_sim/kestrava_sim.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"
#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/parser.hpp"
#include "gameplay_sim/script.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/dmath/dmath.hpp"

namespace kestrava_sim {

namespace {

constexpr std::string_view kUsage =
    "usage: kestrava_sim [--max-ticks N] LEVEL SCRIPT\n"
    "  LEVEL   a built-in level id, or the path of a level JSON file\n"
    "  SCRIPT  the path of a script file in the step form (\"vx25xv10\") or the normalized form (\"!a25ab10\")\n"
    "  --max-ticks N  stop a run that has neither finished nor crashed after N ticks (default 30000)\n";

// Guards against reading a huge file by mistake; a level text is a few kilobytes.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

struct Failure {
  int code;
  std::string message;
};

template <typename T>
using Result = std::variant<T, Failure>;

Result<std::string> read_file(const std::string& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{1, "cannot open the " + std::string(what) + " file \"" + path + "\""};
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) return Failure{1, "the " + std::string(what) + " file \"" + path + "\" is too large"};
  }
  if (in.bad()) return Failure{1, "cannot read the " + std::string(what) + " file \"" + path + "\""};
  return text;
}

std::optional<gameplay_sim::Level> built_in_level(std::string_view id) {
  gameplay_sim::Level tutorial = krlevels::tutorial_level();
  if (tutorial.id == id) return tutorial;
  return std::nullopt;
}

Result<gameplay_sim::Level> load_level(std::string_view arg) {
  if (std::optional<gameplay_sim::Level> level = built_in_level(arg)) return std::move(*level);
  const std::string path(arg);
  std::ifstream probe(path);
  if (!probe) return Failure{1, "\"" + path + "\" is neither a built-in level id nor a readable level file"};
  Result<std::string> text = read_file(path, "level");
  if (auto* f = std::get_if<Failure>(&text)) return *f;
  const std::string& json = std::get<std::string>(text);

  std::optional<gameplay_sim::Level> level = gameplay_sim::level_from_json(json);
  if (!level) {
    std::string message = "\"" + path + "\" is not a level JSON text";
    const auto errors =
        gameplay_sim::messages::json::validate(gameplay_sim::level::messages::value_type::context_from_text(json));
    if (errors) {
      for (const std::string& e : *errors) message += "\n  " + e;
    }
    return Failure{1, message};
  }
  if (std::optional<std::string> problem = gameplay_sim::level_problem(*level)) {
    return Failure{1, "level file \"" + path + "\" cannot be simulated: " + *problem};
  }
  return std::move(*level);
}

Result<gameplay_sim::Script> load_script(const std::string& path) {
  Result<std::string> read = read_file(path, "script");
  if (auto* f = std::get_if<Failure>(&read)) return *f;
  std::string text = std::move(std::get<std::string>(read));
  // Editors end a file with a line break, which the script forms do not allow.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

  const bool normalized = !text.empty() && text.front() == '!';
  gameplay_sim::ScriptReadResult parsed =
      normalized ? gameplay_sim::parse_norm_script(text) : gameplay_sim::parse_step_script(text);
  if (auto* e = std::get_if<gameplay_sim::ScriptReadError>(&parsed)) {
    return Failure{1, "the script in \"" + path + "\" is not a valid " +
                          (normalized ? "normalized-form" : "step-form") + " script; reading stopped at \"" + e->text +
                          "\""};
  }
  return std::move(std::get<gameplay_sim::Script>(parsed));
}

std::optional<uint32_t> parse_tick_count(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string format_pose(const quillet2d::Isometry& pose) {
  const float degrees = platform::dmath::atan2(pose.rotation.im, pose.rotation.re) * (180.0f / quillet2d::PI);
  char line[160];
  std::snprintf(line, sizeof line, "final pose: x %.6f y %.6f angle %.3f deg", static_cast<double>(pose.translation.x),
                static_cast<double>(pose.translation.y), static_cast<double>(degrees));
  return line;
}

}  // namespace

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  uint32_t tick_limit = kDefaultTickLimit;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage;
      return 0;
    }
    if (args[i] == "--max-ticks") {
      std::optional<uint32_t> n = i + 1 < args.size() ? parse_tick_count(args[i + 1]) : std::nullopt;
      if (!n) {
        err << "kestrava_sim: --max-ticks needs a whole number of ticks from 1 to 4294967295\n" << kUsage;
        return 2;
      }
      tick_limit = *n;
      ++i;
      continue;
    }
    positional.push_back(args[i]);
  }
  if (positional.size() != 2) {
    err << "kestrava_sim: expected a level and a script\n" << kUsage;
    return 2;
  }

  Result<gameplay_sim::Level> level = load_level(positional[0]);
  if (auto* f = std::get_if<Failure>(&level)) {
    err << "kestrava_sim: " << f->message << "\n";
    return f->code;
  }
  Result<gameplay_sim::Script> script = load_script(std::string(positional[1]));
  if (auto* f = std::get_if<Failure>(&script)) {
    err << "kestrava_sim: " << f->message << "\n";
    return f->code;
  }

  const gameplay_sim::Level& lv = std::get<gameplay_sim::Level>(level);
  gameplay_sim::LevelSim sim = gameplay_sim::LevelSim::new_sim(lv);
  const uint32_t crystals = sim.crystals_left;
  std::optional<quillet2d::Isometry> pose;
  out << "level: " << lv.name << " (" << lv.id << ")\n";
  while (sim.tick < tick_limit) {
    const gameplay_sim::StepResult r = sim.step(std::get<gameplay_sim::Script>(script));
    if (r.rocket_pose) pose = r.rocket_pose;
    if (r.finish) {
      out << "finished at tick " << r.finish->tick << " with " << (crystals - sim.crystals_left) << " of " << crystals
          << " crystals collected\n";
      out << format_pose(*pose) << "\n";
      return 0;
    }
    if (r.crash) {
      out << "crashed at tick " << sim.tick << "\n" << format_pose(*pose) << "\n";
      return 0;
    }
  }
  out << "still flying at tick limit " << tick_limit << " with " << (crystals - sim.crystals_left) << " of "
      << crystals << " crystals collected\n";
  if (pose) out << format_pose(*pose) << "\n";
  return 0;
}

}  // namespace kestrava_sim
