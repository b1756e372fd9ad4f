// Reading the command line, the level and the script, running the level to its end or the tick limit,
// and reporting the outcome.
#include "tools/kestrava_sim/kestrava_sim.hpp"

#include <algorithm>
#include <chrono>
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
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/dmath/dmath.hpp"

namespace kestrava_sim {

namespace {

// Turns a command line into one simulated run and an exit code. The options are read first, then
// the level, then the script; each reader returns a value or a Failure, so the first problem in
// reading ends the program before any tick is simulated. A varied script may then replace the one
// read, the trace file is opened, and the level is stepped until a finish, a crash or the tick
// limit. Report, trace and progress go to streams handed in by the caller, which is why the report
// can change places with the trace.
constexpr std::string_view kUsage =
    "usage: kestrava_sim [--max-ticks N] [--trace FILE] [--wait N] [--adjust I:D] LEVEL SCRIPT\n"
    "  LEVEL   a built-in level id, or the path of a level JSON file\n"
    "  SCRIPT  the path of a script file in the step form (\"vx25xv10\") or the normalized form (\"!a25ab10\")\n"
    "  --max-ticks N  stop a run that has neither finished nor crashed after N ticks (default 30000)\n"
    "  --trace FILE   write the rocket's pose at every tick to FILE, one line \"tick x y angle\" (metres,\n"
    "                 radians); \"-\" writes it to standard output and the outcome to standard error\n"
    "  --wait N       run the script after N ticks with both engines off\n"
    "  --adjust I:D   change the duration of step I (from 0, in the script as read) by D ticks (3:-1, 3:+1),\n"
    "                 keeping at least 1; with --wait, a variant of a script for testing how forgiving it is\n"
    "A run that takes more than a few seconds shows its progress on standard error if that is a terminal.\n"
    "exit status: 0 finished (every crystal collected), 3 crashed, 4 still flying at the tick limit,\n"
    "             1 a level, script or trace file that cannot be used, 2 a wrong command line\n";

// Guards against reading a huge file by mistake; a level text is a few kilobytes.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// How often the tick loop looks at the clock for the progress line: cheap next to a tick.
constexpr uint32_t kProgressCheckTicks = 256;

// The message carries neither the program's name nor a final line break. run adds both, while
// load_level hands the bare message to its caller.
struct Failure {
  int code;
  std::string message;
};

// T must not be Failure itself, as std::get_if by type needs each alternative to occur once.
template <typename T>
using Result = std::variant<T, Failure>;

// A file's whole text; `too_large` is the message for one over kMaxFileBytes.
Result<std::string> read_file(const std::string& path, std::string_view what, const std::string& too_large) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{kExitBadInput, "cannot open the " + std::string(what) + " file \"" + path + "\""};
  std::string text;
  char buffer[65536];
  // The last block usually comes up short, which makes read report failure although bytes have
  // arrived; the gcount test keeps them. For 70000 bytes the passes append 65536 and then 4464,
  // and the third gets nothing and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each block, so at most one buffer beyond the limit is held in memory. A file of
    // exactly the limit is accepted.
    if (text.size() > kMaxFileBytes) return Failure{kExitBadInput, too_large};
  }
  // Reaching the end sets the eof and fail bits but not the bad bit, so this catches real read
  // errors, such as a folder that opened like a file.
  if (in.bad()) return Failure{kExitBadInput, "cannot read the " + std::string(what) + " file \"" + path + "\""};
  return text;
}

// The tutorial is compared by the id inside the level itself, the rest by a list of ids. The lists
// of ids and texts must run in the same order, since the index found in one is used in the other.
// No match is not an error yet: read_level then takes the argument as a path.
std::optional<gameplay_sim::Level> built_in_level(std::string_view id) {
  gameplay_sim::Level tutorial = krlevels::tutorial_level();
  if (tutorial.id == id) return tutorial;
  const std::span<const std::string_view> ids = krlevels::built_in_level_ids();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return krlevels::built_in_level_from_text(krlevels::built_in_level_texts()[i]);
  }
  return std::nullopt;
}

Result<gameplay_sim::Level> read_level(std::string_view arg) {
  // A built-in id wins over a file of the same name; writing the path as "./NAME" reaches the
  // file.
  if (std::optional<gameplay_sim::Level> level = built_in_level(arg)) return std::move(*level);
  const std::string path(arg);
  // The probe exists for its message: at this point the argument may be a mistyped id as well as a
  // wrong path, and read_file would speak only of a file.
  std::ifstream probe(path);
  if (!probe) {
    return Failure{kExitBadInput, "\"" + path + "\" is neither a built-in level id nor a readable level file"};
  }
  Result<std::string> text = read_file(path, "level", "the level file \"" + path + "\" is larger than 16 MiB");
  if (auto* f = std::get_if<Failure>(&text)) return *f;
  const std::string& json = std::get<std::string>(text);

  std::optional<gameplay_sim::LevelMsg> msg = gameplay_sim::level_msg_from_json(json);
  if (!msg) {
    std::string message = "\"" + path + "\" is not a level JSON text";
    // The text is gone through again only after reading has failed, to put the reasons on lines of
    // their own under the message. Without a list of errors the message stands alone.
    const auto errors =
        gameplay_sim::messages::json::validate(gameplay_sim::level::messages::value_type::context_from_text(json));
    if (errors) {
      for (const std::string& e : *errors) message += "\n  " + e;
    }
    return Failure{kExitBadInput, message};
  }
  // Out-of-range values would stop the program inside the physics engine, or quietly simulate
  // something other than what the file says.
  if (std::optional<std::string> problem = gameplay_sim::level_range_problem(*msg)) {
    return Failure{kExitBadInput, "level file \"" + path + "\" cannot be simulated: " + *problem};
  }
  // The ranges have to be checked before this, on the message as read. msg is moved from here, so
  // the second check works on the finished level.
  gameplay_sim::Level level = gameplay_sim::Level::from_msg(std::move(*msg));
  if (std::optional<std::string> problem = gameplay_sim::level_problem(level)) {
    return Failure{kExitBadInput, "level file \"" + path + "\" cannot be simulated: " + *problem};
  }
  return level;
}

// The size is left out when the file was too large to read whole.
std::string too_long_message(const std::string& path, std::optional<std::size_t> size) {
  // With a size the text runs "is 150001 bytes long, over the 150000-byte limit", without one "is
  // over the 150000-byte limit".
  return "the script in \"" + path + "\" is " + (size ? std::to_string(*size) + " bytes long, " : std::string()) +
         "over the " + std::to_string(gameplay_sim::kMaxScriptTextBytes) + "-byte limit of a script text";
}

// The script a file holds; an empty one (the default script) is reported on `err`.
Result<gameplay_sim::Script> load_script(const std::string& path, std::ostream& err) {
  // read_file gives up at its own limit without learning the full length, so this message is made
  // without a size.
  Result<std::string> read = read_file(path, "script", too_long_message(path, std::nullopt));
  if (auto* f = std::get_if<Failure>(&read)) return *f;
  std::string text = std::move(std::get<std::string>(read));
  // Editors end a file with a line break, which the script forms do not allow.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

  // The first character alone picks the parser: "!a25ab10" goes to the normalized form, "vx25xv10"
  // to the step form. An empty text goes to the step form as well.
  const bool normalized = !text.empty() && text.front() == '!';
  gameplay_sim::ScriptReadResult parsed =
      normalized ? gameplay_sim::parse_norm_script(text) : gameplay_sim::parse_step_script(text);
  if (auto* e = std::get_if<gameplay_sim::ScriptReadError>(&parsed)) {
    // The size is taken after the line breaks at the end were dropped, so 150000 bytes of steps
    // followed by a line break are still within the limit.
    if (e->too_long) return Failure{kExitBadInput, too_long_message(path, text.size())};
    const std::string form = normalized ? "normalized-form" : "step-form";
    return Failure{kExitBadInput, "the script in \"" + path + "\" is not a valid " + form +
                                      " script; reading stopped at \"" + e->text + "\""};
  }
  // Both forms read "nothing" as the default script, but a file without a step is nearly always the
  // wrong file or an unsaved one.
  if (text.empty() || text == "!") {
    err << "kestrava_sim: warning: the script in \"" << path
        << "\" has no steps; running the default script (both engines off)\n";
  }
  return std::move(std::get<gameplay_sim::Script>(parsed));
}

// "I:D": a step index and a signed change of its duration.
std::optional<std::pair<std::size_t, int64_t>> parse_adjustment(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t index = 0;
  int64_t delta = 0;
  const std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
  // An unsigned target makes from_chars refuse a minus sign, so the index cannot be negative. An
  // empty half, as in ":1" or "3:", is an error too.
  const auto [ea, eca] = std::from_chars(a.data(), a.data() + a.size(), index);
  // "+1" as well as "1": the level tool prints variants with their sign.
  std::string_view b_digits = b;
  // from_chars accepts no leading plus, so it is dropped here, but only before a digit; otherwise
  // "+-1" would pass as -1.
  if (b.size() > 1 && b[0] == '+' && b[1] >= '0' && b[1] <= '9') b_digits.remove_prefix(1);
  const auto [eb, ecb] = std::from_chars(b_digits.data(), b_digits.data() + b_digits.size(), delta);
  // Each number must fill its half to the last character, so "3:1x" is refused. The bound on the
  // change keeps the sum in vary_script far from the ends of int64_t.
  if (eca != std::errc() || ea != a.data() + a.size() || ecb != std::errc() ||
      eb != b_digits.data() + b_digits.size() || delta < -99999 || delta > 99999) {
    return std::nullopt;
  }
  return std::pair{index, delta};
}

// The variant of a script with a wait before it and one step lengthened or shortened. Durations
// below the text forms' shortest step are allowed here: people's scripts differ by single ticks.
std::optional<gameplay_sim::Script> vary_script(const gameplay_sim::Script& script, uint32_t wait,
                                                std::optional<std::pair<std::size_t, int64_t>> adjust) {
  std::vector<gameplay_sim::ScriptItem> items;
  // The wait is a new first item and not a step of the script, so the adjustment still counts
  // steps as the file has them: with a wait of 10, "1:5" lengthens the file's second step.
  if (wait > 0) items.push_back({{false, false}, wait});
  for (std::size_t i = 0; i < script.step_count(); ++i) {
    const gameplay_sim::Step& step = script.steps()[i];
    // Signed 64-bit arithmetic, because an unsigned duration would wrap below zero. A step of 10
    // changed by -40 comes to -30 and is raised to 1.
    int64_t duration = step.duration;
    if (adjust && adjust->first == i) duration = std::max<int64_t>(1, duration + adjust->second);
    // The upper end is capped in the same way: 4294967290 plus 10 is stored as 4294967295 and does
    // not wrap round to 4.
    items.push_back({step.keys, static_cast<uint32_t>(std::min<int64_t>(duration, 0xFFFFFFFF))});
  }
  // An index equal to the step count is already too large, as steps count from 0. This is the only
  // way the function refuses.
  if (adjust && adjust->first >= script.step_count()) return std::nullopt;
  return gameplay_sim::Script::from_items(items);
}

// Zero is refused along with signs, trailing characters and numbers beyond 32 bits. That leaves 0
// free in run to mean that no wait was asked for, and keeps the tick limit at 1 or more.
std::optional<uint32_t> parse_tick_count(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// One trace line: the tick, the body's translation in metres and its rotation in radians.
void write_trace_line(std::ostream& trace, uint32_t tick, const quillet2d::Isometry& pose) {
  // The rotation is held as a cosine (re) and a sine (im), so the angle lies between -pi and pi
  // and does not add up over several turns. A quarter turn, re 0 and im 1, is written as 1.570796.
  const float angle = platform::dmath::atan2(pose.rotation.im, pose.rotation.re);
  char line[160];
  std::snprintf(line, sizeof line, "%u %.6f %.6f %.6f\n", tick, static_cast<double>(pose.translation.x),
                static_cast<double>(pose.translation.y), static_cast<double>(angle));
  trace << line;
}

// Declared ahead because run, outside the unnamed namespace, comes before the definition. The
// definition must stay in an unnamed namespace of this file to be the same function.
int simulate(const gameplay_sim::Level& lv, const gameplay_sim::Script& script, uint32_t tick_limit, std::ostream& out,
             std::ostream* trace, std::ostream& err, const ProgressOptions& progress);

std::string format_pose(const quillet2d::Isometry& pose) {
  // Degrees here, radians in the trace: a trace angle of 0.5 is reported as 28.648. Positions have
  // six decimals in both, so the two can be compared as text.
  const float degrees = platform::dmath::atan2(pose.rotation.im, pose.rotation.re) * (180.0f / quillet2d::PI);
  char line[160];
  std::snprintf(line, sizeof line, "final pose: x %.6f y %.6f angle %.3f deg", static_cast<double>(pose.translation.x),
                static_cast<double>(pose.translation.y), static_cast<double>(degrees));
  return line;
}

}  // namespace

// Drops the exit code and keeps the message, so other callers get the same checks and wording as
// the command line.
std::variant<gameplay_sim::Level, std::string> load_level(std::string_view arg) {
  Result<gameplay_sim::Level> level = read_level(arg);
  if (auto* f = std::get_if<Failure>(&level)) return f->message;
  return std::move(std::get<gameplay_sim::Level>(level));
}

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err, const ProgressOptions& progress) {
  uint32_t tick_limit = kDefaultTickLimit;
  std::optional<std::string> trace_path;
  uint32_t wait = 0;
  std::optional<std::pair<std::size_t, int64_t>> adjust;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Help is given as soon as the loop meets it, whatever follows, but a mistake further left is
    // reported first. It goes to standard output with status 0, while the usage after a mistake
    // goes to standard error.
    if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage;
      return 0;
    }
    if (args[i] == "--max-ticks") {
      // The bound is tested before the next argument is touched, so a missing number and a bad one
      // get the same message.
      std::optional<uint32_t> n = i + 1 < args.size() ? parse_tick_count(args[i + 1]) : std::nullopt;
      if (!n) {
        err << "kestrava_sim: --max-ticks needs a whole number of ticks from 1 to 4294967295\n" << kUsage;
        return kExitUsage;
      }
      tick_limit = *n;
      // Steps over the value, which would otherwise be looked at again as a name or an option.
      ++i;
      continue;
    }
    if (args[i] == "--wait") {
      std::optional<uint32_t> n = i + 1 < args.size() ? parse_tick_count(args[i + 1]) : std::nullopt;
      if (!n) {
        err << "kestrava_sim: --wait needs a whole number of ticks from 1 to 4294967295\n" << kUsage;
        return kExitUsage;
      }
      wait = *n;
      ++i;
      continue;
    }
    if (args[i] == "--adjust") {
      adjust = i + 1 < args.size() ? parse_adjustment(args[i + 1]) : std::nullopt;
      if (!adjust) {
        err << "kestrava_sim: --adjust needs a step index and a change, as in 3:-1\n" << kUsage;
        return kExitUsage;
      }
      ++i;
      continue;
    }
    if (args[i] == "--trace") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << "kestrava_sim: --trace needs a file name, or - for standard output\n" << kUsage;
        return kExitUsage;
      }
      trace_path = std::string(args[i + 1]);
      ++i;
      continue;
    }
    // "-" alone is a file name like any other; everything else with a dash is meant as an option.
    if (args[i].size() > 1 && args[i][0] == '-') {
      err << "kestrava_sim: unknown option \"" << args[i] << "\"\n" << kUsage;
      return kExitUsage;
    }
    // Options may stand before, between or after the two names, since whatever no branch above has
    // taken ends up here.
    positional.push_back(args[i]);
  }
  if (positional.size() != 2) {
    err << "kestrava_sim: expected a level and a script\n" << kUsage;
    return kExitUsage;
  }

  Result<gameplay_sim::Level> level = read_level(positional[0]);
  if (auto* f = std::get_if<Failure>(&level)) {
    err << "kestrava_sim: " << f->message << "\n";
    return f->code;
  }
  Result<gameplay_sim::Script> script = load_script(std::string(positional[1]), err);
  if (auto* f = std::get_if<Failure>(&script)) {
    err << "kestrava_sim: " << f->message << "\n";
    return f->code;
  }

  if (wait > 0 || adjust) {
    std::optional<gameplay_sim::Script> varied = vary_script(std::get<gameplay_sim::Script>(script), wait, adjust);
    // vary_script refuses nothing but an index past the last step, so adjust is sure to hold a
    // value in this branch.
    if (!varied) {
      err << "kestrava_sim: the script has no step " << adjust->first << "\n";
      return kExitBadInput;
    }
    script = std::move(*varied);
  }
  // With the trace on standard output, the report moves to standard error so that the trace stays
  // a file of pose lines only.
  std::ofstream trace_file;
  std::ostream* trace = nullptr;
  std::ostream* report = &out;
  if (trace_path) {
    if (*trace_path == "-") {
      trace = &out;
      report = &err;
    } else {
      // Opened only once level and script have been read, so a mistake in either leaves an earlier
      // trace file as it was.
      trace_file.open(*trace_path, std::ios::binary | std::ios::trunc);
      if (!trace_file) {
        err << "kestrava_sim: cannot write the trace file \"" << *trace_path << "\"\n";
        return kExitBadInput;
      }
      trace = &trace_file;
    }
  }
  const int code = simulate(std::get<gameplay_sim::Level>(level), std::get<gameplay_sim::Script>(script), tick_limit,
                            *report, trace, err, progress);
  if (trace_file.is_open()) {
    // Closing writes out what is still buffered, so a full disk may show only now. Such a failure
    // replaces the run's own exit code, although the report has been printed by then.
    trace_file.close();
    if (!trace_file) {
      err << "kestrava_sim: cannot write the trace file \"" << *trace_path << "\"\n";
      return kExitBadInput;
    }
  }
  return code;
}

namespace {

// "tick N of LIMIT (P %)" rewritten in place on a terminal, from the moment a run has taken longer
// than the options allow; cleared before the outcome is printed.
class ProgressLine {
 public:
  // The clock starts here, so time spent reading files does not count. The stream and the options
  // are kept by reference and must outlive this object.
  ProgressLine(std::ostream& err, const ProgressOptions& options, uint32_t tick_limit)
      : err_(err), options_(options), tick_limit_(tick_limit), start_(std::chrono::steady_clock::now()) {}

  void at(uint32_t tick) {
    // The cheap tests come first, so the clock is read only at every 256th tick, and not at all
    // without a terminal.
    if (!options_.err_is_terminal || tick % kProgressCheckTicks != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < options_.after) return;
    // last_ holds no time of a printed line until shown_ is set, so shown_ has to be tested first.
    if (shown_ && now - last_ < options_.every) return;
    char line[120];
    const int n = std::snprintf(line, sizeof line, "\rkestrava_sim: tick %u of %u (%.1f %%)", tick, tick_limit_,
                                100.0 * static_cast<double>(tick) / static_cast<double>(tick_limit_));
    err_ << line << std::flush;
    // The visible width, without the carriage return.
    if (n > 1) width_ = std::max(width_, static_cast<std::size_t>(n - 1));
    shown_ = true;
    last_ = now;
  }

  void clear() {
    if (!shown_) return;
    // Spaces over the widest line written wipe it, and the second carriage return leaves the
    // cursor where the outcome is to start.
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  const ProgressOptions& options_;
  uint32_t tick_limit_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
  std::size_t width_ = 0;
};

int simulate(const gameplay_sim::Level& lv, const gameplay_sim::Script& script, uint32_t tick_limit, std::ostream& out,
             std::ostream* trace, std::ostream& err, const ProgressOptions& progress) {
  // The level is a built-in one or has passed the checks in read_level, so value() is taken
  // without a test.
  gameplay_sim::LevelSim sim = gameplay_sim::LevelSim::new_sim(lv).value();
  // Read before the first step, because crystals_left falls during the run. The number collected
  // is the difference: 1 at the start and 0 left gives "1 of 1".
  const uint32_t crystals = sim.crystals_left;
  std::optional<quillet2d::Isometry> pose;
  if (trace) {
    *trace << "# tick x y angle\n";
    // No step has given a pose yet, so the line for tick 0 is taken from the body. A run that
    // finishes at tick N therefore has N + 1 pose lines.
    if (const auto* body = sim.world.bodies.get(sim.rocket.body)) {
      write_trace_line(*trace, 0, body->position);
    }
  }
  out << "level: " << lv.name << " (" << lv.id << ")\n";
  ProgressLine line(err, progress, tick_limit);
  while (sim.tick < tick_limit) {
    const gameplay_sim::StepResult r = sim.step(script);
    // The trace line is written before the outcome is looked at, so the finishing or crashing tick
    // is in the trace. A step without a pose leaves the previous one in place for the report.
    if (r.rocket_pose) {
      pose = r.rocket_pose;
      if (trace) write_trace_line(*trace, sim.tick, *r.rocket_pose);
    }
    // Tested before the crash, so a step that reported both would count as a finish.
    if (r.finish) {
      // Both streams may share a terminal, so the progress line has to go before the outcome is
      // printed.
      line.clear();
      out << "finished at tick " << r.finish->tick << " with " << (crystals - sim.crystals_left) << " of " << crystals
          << " crystals collected\n";
      out << format_pose(*pose) << "\n";
      return kExitFinished;
    }
    if (r.crash) {
      line.clear();
      out << "crashed at tick " << sim.tick << "\n" << format_pose(*pose) << "\n";
      return kExitCrashed;
    }
    line.at(sim.tick);
  }
  line.clear();
  out << "still flying at tick limit " << tick_limit << " with " << (crystals - sim.crystals_left) << " of "
      << crystals << " crystals collected\n";
  if (pose) out << format_pose(*pose) << "\n";
  return kExitStillFlying;
}

}  // namespace

}  // namespace kestrava_sim
